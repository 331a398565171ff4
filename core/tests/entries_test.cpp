/*
 * Tests how entries are added, viewed, updated and listed, and how attachments are set, read and
 * removed, on vaults held in memory. Most tests build a vault, add entries through the public
 * calls, then look both at the stored kdbx entry, through entry_of, and at the view or detail made
 * from it. A recurring theme is when a save counts as a change: a real change adds one version to
 * the history and moves the modification time, and anything else must leave both alone.
 */
#include "core/attachments.h"
#include "core/entries.h"
#include "core/groups.h"
#include "fixture.h"

#include <gtest/gtest.h>

namespace core {
namespace {

using test::add_entry;
using test::add_group;
using test::entry_of;
using test::input;
using test::kPast;
using test::message;

kdbx::SecureBytes bytes(std::string_view text) { return kdbx::SecureBytes(text.begin(), text.end()); }

TEST(EntrySummary, GroupPathOtpFlagAndRecycleBin) {
    Vault v = vault_create_new("Root", KdfParams{});
    const auto work = add_group(v, v.db.root.uuid, "Work");
    const auto mail = add_group(v, work, "Mail");
    const auto top = add_entry(v, v.db.root.uuid, input("Top"));
    const auto deep = add_entry(v, mail, input("Deep"));
    // The path leaves out the root group, so it is empty for an entry directly in the root.
    EXPECT_TRUE(entry_summary(v, top).group_path.empty());
    EXPECT_EQ(entry_summary(v, deep).group_path, (std::vector<std::string>{"Work", "Mail"}));
    EXPECT_EQ(entry_summary(v, deep).group_id, mail);

    // The flag depends on the field being there and not on its content, so an empty otp counts,
    // and so does the older TimeOtp attribute.
    entry_of(v, top).set("otp", "", true);
    entry_of(v, deep).set("TimeOtp-Secret-Base32", "JBSWY3DP", true);
    EXPECT_TRUE(entry_summary(v, top).has_otp);
    EXPECT_TRUE(entry_summary(v, deep).has_otp);

    // Two levels below the bin: flagged, and left out of the full listing.
    const auto bin = *recycle_bin_find(v.db);
    // The inner call makes "Old" in the bin and returns its id, which becomes the parent of
    // "Older".
    const auto inner = add_group(v, add_group(v, bin, "Old"), "Older");
    const auto binned = add_entry(v, inner, input("Binned"));
    EXPECT_TRUE(entry_summary(v, binned).in_recycle_bin);
    EXPECT_FALSE(entry_summary(v, deep).in_recycle_bin);
    const auto all = entry_list_all(v);
    ASSERT_EQ(all.size(), 2u);
    // Deep is listed first although Top was added before it.
    EXPECT_EQ(all[0].title, "Deep");
    EXPECT_EQ(all[1].title, "Top");
}

TEST(EntryAdd, WritesFieldsWithProtectionAndFreshTimes) {
    Vault v = test::bare_vault();
    EntryInput in = input("Mail", "ana");
    in.password = "s3cret";
    in.url = "https://mail.example";
    in.tags = {"work", "mail"};
    in.otp = kdbx::SecureString("otpauth://totp/x?secret=JBSWY3DP");
    in.custom_fields = {{"PIN", "1234", true}, {"Note", "plain", false}};
    // Taken before the entry is added, so that the times written into it can be checked to be no
    // earlier. The expiry time is filled in too, although expiry is off.
    const kdbx::Time before = kdbx::now_seconds();
    const auto id = add_entry(v, v.db.root.uuid, in);
    const kdbx::Entry& e = entry_of(v, id);
    // Password and otp are protected without being asked for; custom fields follow the flag given
    // with them.
    for (auto [key, prot] : {std::pair{"Title", false}, {"UserName", false}, {"Password", true}, {"URL", false},
                             {"Notes", false}, {"otp", true}, {"PIN", true}, {"Note", false}}) {
        ASSERT_NE(e.field(key), nullptr) << key;
        EXPECT_EQ(e.field(key)->protect, prot) << key;
    }
    EXPECT_EQ(e.tags, "work;mail");
    // Adding is not a change to an earlier state, so no version is kept.
    EXPECT_TRUE(e.history.empty());
    EXPECT_FALSE(e.times.expires);
    for (kdbx::Time t : {e.times.creation, *e.times.last_modification, e.times.last_access, e.times.location_changed,
                         e.times.expiry})
        EXPECT_GE(t, before);

    const auto detail = entry_detail(v, id);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->password.view(), "s3cret");
    EXPECT_EQ(detail->summary.tags, (std::vector<std::string>{"work", "mail"}));
    EXPECT_FALSE(detail->expires);
}

TEST(EntryAdd, UnknownGroupCreatesNothing) {
    test::LanguageGuard pt(true);
    Vault v = test::bare_vault();
    const auto r = entry_add(v, kdbx::Uuid::random(), input("x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), "grupo não encontrado");
    // The refusal must come before anything is stored: the vault still has no entry.
    EXPECT_EQ(kdbx::count_entries(v.db.root), 0u);
    set_language_flag(false);
    EXPECT_EQ(message(entry_view(v, kdbx::Uuid::random()).error()), "entry not found");
}

TEST(EntryDetail, OrdersFieldsAndAttachmentsByteWise) {
    Vault v = test::bare_vault();
    EntryInput in = input("t");
    in.custom_fields = {{"ab", "2", false}, {"B", "3", false}, {"a", "1", true}};
    const auto id = add_entry(v, v.db.root.uuid, in);
    ASSERT_TRUE(attachment_set(v, id, "z.txt", bytes("zzz")));
    ASSERT_TRUE(attachment_set(v, id, "A.bin", bytes("a")));
    entry_of(v, id).times.expires = true;
    const auto d = entry_detail(v, id);
    ASSERT_TRUE(d);
    std::vector<std::string> keys;
    for (const auto& f : d->custom_fields) keys.push_back(f.key);
    // Byte order puts capitals before small letters, so "B" comes before "a", and a shorter key
    // comes before a longer one that starts with it.
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab"}));
    ASSERT_EQ(d->attachments.size(), 2u);
    EXPECT_EQ(d->attachments[0].name, "A.bin");
    EXPECT_EQ(d->attachments[1].size, 3u);
    // Each of the two attachment calls kept a version; adding the entry and setting the expiry
    // flag directly kept none.
    EXPECT_EQ(d->history_count, 2u);
    EXPECT_EQ(d->summary.attachment_count, 2u);
    EXPECT_TRUE(d->expires);
}

// Each case edits the view of a stored entry and says whether saving it is a change.
TEST(EntryUpdate, ChangeDetectionAndWrittenFields) {
    struct Case {
        const char* name;
        void (*edit)(EntryInput&);
        bool changed;
    };
    // Custom fields compare without regard to order, but the order of tags matters. Removing the
    // otp and emptying it are both changes, since the stored field is absent in one case and empty
    // in the other. A custom field whose key is empty or belongs to a standard field makes the
    // save count as a change, yet it is never written.
    const Case cases[] = {
        {"unchanged view", [](EntryInput&) {}, false},
        {"custom fields reordered", [](EntryInput& in) { std::swap(in.custom_fields[0], in.custom_fields[1]); }, false},
        {"tags reordered", [](EntryInput& in) { std::swap(in.tags[0], in.tags[1]); }, true},
        {"protection flipped", [](EntryInput& in) { in.custom_fields[0].protect = !in.custom_fields[0].protect; }, true},
        {"otp removed", [](EntryInput& in) { in.otp.reset(); }, true},
        {"otp emptied", [](EntryInput& in) { in.otp = kdbx::SecureString(""); }, true},
        {"custom keyed Title", [](EntryInput& in) { in.custom_fields.push_back({"Title", "x", false}); }, true},
        {"custom keyed otp", [](EntryInput& in) { in.custom_fields.push_back({"otp", "x", false}); }, true},
        {"custom with empty key", [](EntryInput& in) { in.custom_fields.push_back({"", "x", false}); }, true},
        {"TimeOtp attributes dropped", [](EntryInput& in) { in.custom_fields.clear(); }, true},
        {"title changed", [](EntryInput& in) { in.title = "Other"; }, true},
    };
    for (const auto& c : cases) {
        Vault v = test::bare_vault();
        EntryInput in = input("Mail", "ana");
        in.tags = {"a", "b"};
        in.otp = kdbx::SecureString("otpauth://totp/x?secret=AAAA");
        in.custom_fields = {{"TimeOtp-Secret-Base32", "AAAA", true}, {"TimeOtp-Period", "30", false}};
        const auto id = add_entry(v, v.db.root.uuid, in);
        // Times are in whole seconds, so an update within the same second would otherwise leave
        // the same value and look like no change.
        entry_of(v, id).times.last_modification = kPast;

        // Starts from the view of the stored entry, as a form would, so that each case differs
        // from it by its one edit only.
        EntryInput edited = *entry_view(v, id);
        c.edit(edited);
        const auto r = entry_update(v, id, edited);
        ASSERT_TRUE(r) << c.name;
        // The result has two layers: r says that the call succeeded, *r whether anything changed.
        EXPECT_EQ(*r, c.changed) << c.name;
        const kdbx::Entry& e = entry_of(v, id);
        EXPECT_EQ(e.history.size(), c.changed ? 1u : 0u) << c.name;
        EXPECT_EQ(e.times.last_modification != kPast, c.changed) << c.name;
        if (c.changed) {
            // The version holds the former state; the reserved keys were never written as custom.
            EXPECT_EQ(e.history[0].get("Title"), "Mail") << c.name;
            EXPECT_NE(e.get("Title"), "x") << c.name;
            EXPECT_NE(e.get("otp"), "x") << c.name;
            EXPECT_EQ(e.field(""), nullptr) << c.name;
        }
        // The entry's custom fields are exactly those of the input.
        EXPECT_EQ(e.field("TimeOtp-Period") != nullptr, std::string_view(c.name) != "TimeOtp attributes dropped")
            << c.name;
    }
}

// Tags that the stored text cannot hold as given: saving the same form again is no change.
// Typed text keeps only what the file can hold (the writer would drop the rest): the entry
// shows what is stored, keys that become equal count as one (the later wins) or as a standard
// key (skipped), and an input that differs from the entry only by such characters changes
// nothing. Protected
// values are written masked and keep every character.
TEST(EntryUpdate, TypedTextKeepsWhatTheFileCanHold) {
    // The bytes EF BF BE are U+FFFE, which XML 1.0 does not allow, so it must not reach the stored
    // name.
    Vault v = vault_create_new("V\xEF\xBF\xBE", KdfParams{});
    EXPECT_EQ(v.db.meta.database_name, "V");
    // The literals are split because a hex escape takes in all the hex digits that follow: without
    // the break, the B would become part of the escape. The same holds for the "1" in the notes.
    EntryInput in = input("A\xEF\xBF\xBE" "B", "u\x01");
    in.password = "p\x01w";
    in.notes = "line\x0B" "1\nline 2";
    in.tags = {"t\xEF\xBF\xBF"};
    // Once cleaned, the first two keys are both "K", so the value of the second is kept, without
    // its \x03. The third becomes "Title" and is skipped. The fourth is protected and keeps its
    // \x05, which leaves two fields.
    in.custom_fields = {{"K\x02", "first", false}, {"K", "second\x03", false}, {"Title\x04", "skipped", false},
                        {"S", "s\x05", true}};
    const auto id = add_entry(v, v.db.root.uuid, in);
    const auto detail = entry_detail(v, id);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->summary.title, "AB");
    EXPECT_EQ(detail->summary.username, "u");
    EXPECT_EQ(detail->password.view(), "p\x01w");
    EXPECT_EQ(detail->notes, "line1\nline 2");
    EXPECT_EQ(detail->summary.tags, (std::vector<std::string>{"t"}));
    ASSERT_EQ(detail->custom_fields.size(), 2u);
    EXPECT_EQ(detail->custom_fields[0].key, "K");
    EXPECT_EQ(detail->custom_fields[0].value.view(), "second");
    EXPECT_EQ(detail->custom_fields[1].value.view(), "s\x05");

    auto same = entry_view(v, id);
    ASSERT_TRUE(same);
    // Typed again with other characters that get dropped: the cleaned title is still "AB" and the
    // key still "K".
    same->title = "A\x1B" "B\xEF\xBF\xBF";
    same->custom_fields[0].key = "\x06K";
    const auto before = entry_of(v, id).times.last_modification;
    // This passes only if the call succeeds and also reports no change; an error would not equal
    // false.
    EXPECT_EQ(entry_update(v, id, *same), false);
    EXPECT_TRUE(entry_of(v, id).history.empty());
    EXPECT_EQ(entry_of(v, id).times.last_modification, before);

    const auto group = group_add_raw(v, v.db.root.uuid, "G\x1F");
    ASSERT_TRUE(group);
    EXPECT_EQ(test::group_of(v, *group).name, "G");
    // XML 1.0 allows \x7F but not \x01, so only the second is dropped from the name.
    ASSERT_TRUE(attachment_set(v, id, "a\x7F\x01.txt", bytes("x")));
    EXPECT_EQ(entry_of(v, id).binaries.at(0).key, "a\x7F.txt");
}

TEST(EntryUpdate, TagsCompareInTheirStoredForm) {
    struct Case {
        std::vector<std::string> sent;
        std::vector<std::string> read_back;
    };
    // Stored tags are one text, so a separator typed inside a tag splits it: "a,b" is sent as one
    // tag and read back as two. Outer blanks go, and a tag that is only a separator disappears.
    const Case cases[] = {
        {{"a,b"}, {"a", "b"}},
        {{"x;y", "z"}, {"x", "y", "z"}},
        {{" padded ", "tab\t"}, {"padded", "tab"}},
        {{"a", ",", "b"}, {"a", "b"}},
    };
    for (const auto& c : cases) {
        Vault v = test::bare_vault();
        const auto id = add_entry(v, v.db.root.uuid, input("t"));
        EntryInput form = *entry_view(v, id);
        form.tags = c.sent;
        ASSERT_TRUE(*entry_update(v, id, form)) << c.sent[0];
        EXPECT_EQ(entry_view(v, id)->tags, c.read_back) << c.sent[0];
        entry_of(v, id).times.last_modification = kPast;

        // Saves the tags as first typed, not as read back. Comparing them raw with the stored ones
        // would find a difference at each save and add a version every time.
        const auto again = entry_update(v, id, form);
        ASSERT_TRUE(again);
        EXPECT_FALSE(*again) << c.sent[0];
        // The one version is from the first save.
        EXPECT_EQ(entry_of(v, id).history.size(), 1u) << c.sent[0];
        EXPECT_EQ(entry_of(v, id).times.last_modification, kPast) << c.sent[0];
    }
}

TEST(EntryUpdate, OtpAbsentRemovesAndEmptyIsStoredProtected) {
    Vault v = test::bare_vault();
    EntryInput in = input("t");
    in.otp = kdbx::SecureString("");
    const auto id = add_entry(v, v.db.root.uuid, in);
    ASSERT_NE(entry_of(v, id).field("otp"), nullptr);
    EXPECT_TRUE(entry_of(v, id).field("otp")->protect);
    EXPECT_TRUE(entry_view(v, id)->otp.has_value());
    // An absent otp asks for the field to be removed, while the empty one above asks for an empty
    // field to be kept.
    in.otp.reset();
    ASSERT_TRUE(entry_update(v, id, in));
    EXPECT_EQ(entry_of(v, id).field("otp"), nullptr);
    EXPECT_FALSE(entry_view(v, id)->otp.has_value());
}

TEST(Attachments, EveryChangeKeepsAVersion) {
    Vault v = test::bare_vault();
    const auto id = add_entry(v, v.db.root.uuid, input("t"));
    // Each file's content is its own name, so a mix-up of contents would show.
    for (auto name : {"a.txt", "b.txt", "c.txt"}) ASSERT_TRUE(attachment_set(v, id, name, bytes(name)));
    kdbx::Entry& e = entry_of(v, id);
    EXPECT_EQ(e.binaries.size(), 3u);
    // Each call stores the state before it, so three calls leave versions with none, one and two
    // attachments, oldest first.
    ASSERT_EQ(e.history.size(), 3u);
    EXPECT_TRUE(e.history.front().binaries.empty());  // the oldest version

    // Replacing under a used name: one attachment of that name, new bytes, one more version.
    e.times.last_modification = kPast;
    ASSERT_TRUE(attachment_set(v, id, "b.txt", bytes("new bytes")));
    EXPECT_EQ(entry_of(v, id).binaries.size(), 3u);
    EXPECT_EQ(entry_of(v, id).history.size(), 4u);
    EXPECT_NE(entry_of(v, id).times.last_modification, kPast);
    const auto got = attachment_get(v, id, "b.txt");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, bytes("new bytes"));
    // The older version still reads its own bytes.
    const kdbx::Entry& old = entry_of(v, id).history.back();
    // An entry refers to its attachments by index into the vault's shared list. The newest version
    // is the state just before the replacement, with b.txt in second place; its index must still
    // lead to the old bytes, so replacing may not overwrite them in place.
    EXPECT_EQ(v.db.binaries[old.binaries[1].ref].data, bytes("b.txt"));

    ASSERT_TRUE(attachment_delete(v, id, "a.txt"));
    EXPECT_EQ(entry_of(v, id).binaries.size(), 2u);
    // Deleting keeps a version too, so the count goes from 4 to 5.
    EXPECT_EQ(entry_of(v, id).history.size(), 5u);
}

TEST(Attachments, MissingNamesAndEntries) {
    Vault v = test::bare_vault();
    const auto id = add_entry(v, v.db.root.uuid, input("t"));
    ASSERT_TRUE(attachment_set(v, id, "Key.txt", bytes("k")));
    for (bool pt : {false, true}) {
        test::LanguageGuard lang(pt);
        const auto del = attachment_delete(v, id, "key.txt");  // names compare byte for byte
        ASSERT_FALSE(del);
        EXPECT_EQ(message(del.error()), pt ? "operação inválida: anexo não encontrado"
                                           : "invalid operation: attachment not found");
        EXPECT_EQ(message(attachment_get(v, id, "nope").error()),
                  pt ? "operação inválida: anexo não encontrado" : "invalid operation: attachment not found");
    }
    EXPECT_EQ(entry_of(v, id).history.size(), 1u);  // no version for the refused delete
    // With an unknown entry the error is about the entry, whatever the attachment name.
    EXPECT_EQ(attachment_set(v, kdbx::Uuid::random(), "x", bytes("x")).error().kind, ErrorKind::EntryNotFound);
    EXPECT_EQ(attachment_get(v, kdbx::Uuid::random(), "x").error().kind, ErrorKind::EntryNotFound);
}

}  // namespace
}  // namespace core
