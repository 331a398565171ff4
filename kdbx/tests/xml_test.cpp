/*
 * Checks the XML reader and writer of the database model against each other and against
 * independent references. Two builders make a model with nearly every field set, write_xml turns
 * it into text, read_xml turns that back, and the expect_same overloads walk the two trees field
 * by field. Other tests hand-write documents and look at the model, or at the error code and
 * detail, that reading gives. Protected values are masked with a stream cipher that has a
 * position, so a write or a read normally starts on a fresh stream from chacha(), and
 * masked_base64 has to be told all values that come earlier in the document.
 */
#include "kdbx/gzip.h"
#include "kdbx/utf8.h"
#include "kdbx/xml.h"
#include "tests/support/xml_check.h"

#include <botan/base64.h>
#include <botan/hash.h>
#include <botan/stream_cipher.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kdbx {
namespace {

// Shared by chacha() and masked_base64(), which must derive their key streams from the same bytes
// for a masked value in a test document to read back.
const std::vector<std::uint8_t> kInnerKey(64, 0x5A);

// Gives a new stream at position zero on each call. Masking moves the position on, so a stream
// that has written a document with protected values cannot be used to read it back; the reader
// needs one that starts at the beginning again.
std::unique_ptr<InnerStream> chacha() { return make_inner_stream(InnerCipher::ChaCha20, kInnerKey); }

// Fills all bytes with one value, so two ids are equal exactly when their numbers are, and a wrong
// one in a failure message is easy to recognise, such as a run of 21 for id(0x21).
Uuid id(std::uint8_t n) {
    Uuid u;
    u.bytes.fill(n);
    return u;
}

Time at(std::int64_t unix_seconds) { return Time{std::chrono::seconds{unix_seconds}}; }

// Borrows the characters without copying, so the string behind the view has to outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Copies the output into an ordinary string so that the tests can search and compare it as text.
std::string text_of(const SecureBytes& b) { return {b.begin(), b.end()}; }

// Reads as KDBX 4 with no header hash unless told otherwise; an empty hash means there is nothing
// to compare a HeaderHash element with. The model starts with an empty attachment pool, so a test
// that needs one filled beforehand calls read_xml itself. On failure only the error comes back and
// the partly filled model is dropped.
Result<Database> read(std::string_view xml, std::uint16_t major = 4, std::span<const std::uint8_t> hash = {}) {
    Database db;
    auto stream = chacha();
    XmlReadOptions options;
    options.major = major;
    options.header_hash = hash;
    auto r = read_xml(bytes_of(xml), *stream, options, db);
    if (!r) return std::unexpected(r.error());
    return db;
}

// The ChaCha20 key stream of the inner key, computed here independently of InnerStream.
std::string masked_base64(const std::vector<std::string>& values_in_order, std::size_t which) {
    // SHA-512 gives 64 bytes: the first 32 become the ChaCha20 key and the next 12 the nonce,
    // while the last 20 are not used.
    auto hash = Botan::HashFunction::create_or_throw("SHA-512")->process(kInnerKey);
    auto cipher = Botan::StreamCipher::create_or_throw("ChaCha(20)");
    cipher->set_key(hash.data(), 32);
    cipher->set_iv(hash.data() + 32, 12);
    std::string out;
    // Earlier values are encrypted only to move the cipher on, and out is overwritten until the
    // wanted one is reached. With "meta plugin" (11 bytes) before "item", the second is masked
    // with key stream bytes 11 to 14. An empty value moves nothing. The index must be below the
    // size of the list.
    for (std::size_t i = 0; i <= which; ++i) {
        std::vector<std::uint8_t> v(values_in_order[i].begin(), values_in_order[i].end());
        cipher->cipher1(v.data(), v.size());
        out = Botan::base64_encode(v);
    }
    return out;
}

// ---- field-by-field comparison of two models ----

void expect_same(const Times& a, const Times& b) {
    // Times that may be absent are compared as they are, so a missing time equals only another
    // missing time and not the epoch.
    EXPECT_EQ(a.creation, b.creation);
    EXPECT_EQ(a.last_modification, b.last_modification);
    EXPECT_EQ(a.last_access, b.last_access);
    EXPECT_EQ(a.expiry, b.expiry);
    EXPECT_EQ(a.expires, b.expires);
    EXPECT_EQ(a.usage_count, b.usage_count);
    EXPECT_EQ(a.location_changed, b.location_changed);
}

void expect_same(const std::vector<CustomDataItem>& a, const std::vector<CustomDataItem>& b) {
    // A failed ASSERT returns from this helper alone and the calling test goes on. It is needed
    // before the loop, which would otherwise index past the end of the shorter list. ASSERT also
    // requires a function that returns void, as all these overloads do.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].key, b[i].key);
        EXPECT_EQ(a[i].value, b[i].value);
        EXPECT_EQ(a[i].last_modification, b[i].last_modification);
    }
}

void expect_same(const Entry& a, const Entry& b) {
    // Traces stack up over the recursion, so a mismatch in a history version is reported with its
    // own entry, the entry that holds it and the groups above.
    SCOPED_TRACE("entry " + a.uuid.to_string());
    EXPECT_EQ(a.uuid, b.uuid);
    EXPECT_EQ(a.icon, b.icon);
    EXPECT_EQ(a.custom_icon, b.custom_icon);
    EXPECT_EQ(a.foreground_color, b.foreground_color);
    EXPECT_EQ(a.background_color, b.background_color);
    EXPECT_EQ(a.override_url, b.override_url);
    EXPECT_EQ(a.tags, b.tags);
    EXPECT_EQ(a.quality_check, b.quality_check);
    EXPECT_EQ(a.previous_parent, b.previous_parent);
    expect_same(a.times, b.times);
    ASSERT_EQ(a.strings.size(), b.strings.size());
    for (std::size_t i = 0; i < a.strings.size(); ++i) {
        EXPECT_EQ(a.strings[i].key, b.strings[i].key);
        // Compares the text itself; the protect flag is checked apart from it, since a value can
        // come back right while its flag is lost.
        EXPECT_EQ(a.strings[i].value.view(), b.strings[i].value.view());
        EXPECT_EQ(a.strings[i].protect, b.strings[i].protect);
    }
    ASSERT_EQ(a.binaries.size(), b.binaries.size());
    for (std::size_t i = 0; i < a.binaries.size(); ++i) {
        EXPECT_EQ(a.binaries[i].key, b.binaries[i].key);
        EXPECT_EQ(a.binaries[i].ref, b.binaries[i].ref);
    }
    EXPECT_EQ(a.auto_type.enabled, b.auto_type.enabled);
    EXPECT_EQ(a.auto_type.obfuscation, b.auto_type.obfuscation);
    EXPECT_EQ(a.auto_type.default_sequence, b.auto_type.default_sequence);
    ASSERT_EQ(a.auto_type.associations.size(), b.auto_type.associations.size());
    for (std::size_t i = 0; i < a.auto_type.associations.size(); ++i) {
        EXPECT_EQ(a.auto_type.associations[i].window, b.auto_type.associations[i].window);
        EXPECT_EQ(a.auto_type.associations[i].sequence, b.auto_type.associations[i].sequence);
    }
    expect_same(a.custom_data, b.custom_data);
    // Unknown elements are compared as stored markup and in order, so a change in quoting,
    // escaping or sequence counts as a difference.
    EXPECT_EQ(a.unknown_xml, b.unknown_xml);
    ASSERT_EQ(a.history.size(), b.history.size());
    // History versions are entries themselves and go through the same function; the recursion ends
    // at versions whose own history is empty.
    for (std::size_t i = 0; i < a.history.size(); ++i) expect_same(a.history[i], b.history[i]);
}

void expect_same(const Group& a, const Group& b) {
    // Names the path from the root in a failure, for example "group Root" and then "group Child".
    SCOPED_TRACE("group " + a.name);
    EXPECT_EQ(a.uuid, b.uuid);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.notes, b.notes);
    EXPECT_EQ(a.icon, b.icon);
    EXPECT_EQ(a.custom_icon, b.custom_icon);
    expect_same(a.times, b.times);
    EXPECT_EQ(a.is_expanded, b.is_expanded);
    EXPECT_EQ(a.default_auto_type_sequence, b.default_auto_type_sequence);
    EXPECT_EQ(a.enable_auto_type, b.enable_auto_type);
    EXPECT_EQ(a.enable_searching, b.enable_searching);
    EXPECT_EQ(a.last_top_visible_entry, b.last_top_visible_entry);
    EXPECT_EQ(a.previous_parent, b.previous_parent);
    EXPECT_EQ(a.tags, b.tags);
    expect_same(a.custom_data, b.custom_data);
    EXPECT_EQ(a.unknown_xml, b.unknown_xml);
    // Position matters for entries and subgroups: the same children in another order fail. The
    // size checks come first because the loops index both lists with the bounds of the first.
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i) expect_same(a.entries[i], b.entries[i]);
    ASSERT_EQ(a.groups.size(), b.groups.size());
    for (std::size_t i = 0; i < a.groups.size(); ++i) expect_same(a.groups[i], b.groups[i]);
}

void expect_same(const Meta& a, const Meta& b) {
    EXPECT_EQ(a.generator, b.generator);
    EXPECT_EQ(a.settings_changed, b.settings_changed);
    EXPECT_EQ(a.database_name, b.database_name);
    EXPECT_EQ(a.database_name_changed, b.database_name_changed);
    EXPECT_EQ(a.database_description, b.database_description);
    EXPECT_EQ(a.database_description_changed, b.database_description_changed);
    EXPECT_EQ(a.default_username, b.default_username);
    EXPECT_EQ(a.default_username_changed, b.default_username_changed);
    EXPECT_EQ(a.maintenance_history_days, b.maintenance_history_days);
    EXPECT_EQ(a.color, b.color);
    EXPECT_EQ(a.master_key_changed, b.master_key_changed);
    EXPECT_EQ(a.master_key_change_rec, b.master_key_change_rec);
    EXPECT_EQ(a.master_key_change_force, b.master_key_change_force);
    EXPECT_EQ(a.master_key_change_force_once, b.master_key_change_force_once);
    // Presence must agree before the flags are looked at: the branch below tests only a but
    // dereferences both.
    ASSERT_EQ(a.memory_protection.has_value(), b.memory_protection.has_value());
    if (a.memory_protection) {
        EXPECT_EQ(a.memory_protection->title, b.memory_protection->title);
        EXPECT_EQ(a.memory_protection->username, b.memory_protection->username);
        EXPECT_EQ(a.memory_protection->password, b.memory_protection->password);
        EXPECT_EQ(a.memory_protection->url, b.memory_protection->url);
        EXPECT_EQ(a.memory_protection->notes, b.memory_protection->notes);
    }
    ASSERT_EQ(a.custom_icons.size(), b.custom_icons.size());
    for (std::size_t i = 0; i < a.custom_icons.size(); ++i) {
        EXPECT_EQ(a.custom_icons[i].uuid, b.custom_icons[i].uuid);
        EXPECT_EQ(a.custom_icons[i].data, b.custom_icons[i].data);
        EXPECT_EQ(a.custom_icons[i].name, b.custom_icons[i].name);
        EXPECT_EQ(a.custom_icons[i].last_modification, b.custom_icons[i].last_modification);
    }
    EXPECT_EQ(a.recycle_bin_enabled, b.recycle_bin_enabled);
    EXPECT_EQ(a.recycle_bin_uuid, b.recycle_bin_uuid);
    EXPECT_EQ(a.recycle_bin_changed, b.recycle_bin_changed);
    EXPECT_EQ(a.entry_templates_group, b.entry_templates_group);
    EXPECT_EQ(a.entry_templates_group_changed, b.entry_templates_group_changed);
    EXPECT_EQ(a.last_selected_group, b.last_selected_group);
    EXPECT_EQ(a.last_top_visible_group, b.last_top_visible_group);
    EXPECT_EQ(a.history_max_items, b.history_max_items);
    EXPECT_EQ(a.history_max_size, b.history_max_size);
    expect_same(a.custom_data, b.custom_data);
    EXPECT_EQ(a.unknown_xml, b.unknown_xml);
}

// Gives each time field its own second, so a reader or writer that mixes up two of them is caught.
// A base of 1500000000 puts creation at that second and location_changed at 1500000004.
Times times(std::int64_t base) {
    Times t;
    t.creation = at(base);
    t.last_modification = at(base + 1);
    t.last_access = at(base + 2);
    t.expiry = at(base + 3);
    t.expires = true;
    t.usage_count = 7;
    t.location_changed = at(base + 4);
    return t;
}

// Makes an entry whose values mostly differ from what an untouched one would hold, so that a field
// lost on the way shows up. The number picks the UUID and shifts the times: 0x21 is 33, so
// creation is 1700000033 and that of entry 0x22 one second later.
Entry rich_entry(std::uint8_t n) {
    Entry e;
    e.uuid = id(n);
    e.icon = 12;
    e.custom_icon = id(0xC1);
    e.foreground_color = "#FF0000";
    e.background_color = "#00FF00";
    e.override_url = "cmd://firefox %1";
    e.tags = "work;mail";
    e.quality_check = false;
    e.previous_parent = id(0x77);
    e.times = times(1700000000 + n);
    e.set("Title", "Mail <&> \"quoted\"", false);
    // Must come back as two spaces, so the reader may not treat a whitespace-only value as
    // formatting between tags.
    e.set("UserName", "  ", false);  // whitespace only
    e.set("Password", "pa\x01ss<&>", true);  // a control character survives in a protected value
    // The reader turns a bare CR LF into LF, as XML requires. The carriage return therefore
    // survives only if the writer puts it down in a form that this step leaves alone.
    e.set("Notes", "line 1\r\nline 2\n\ttabbed", false);
    // An empty protected value takes no bytes of the key stream but keeps its flag. The protected
    // "Secret note" after it would read as garbage if writer and reader disagreed on that.
    e.set("Empty", "", true);
    e.set("Secret note", "protected ünïcødé", true);
    // The references are plain numbers into the attachment pool, 0 and 1, and are written even
    // though this model's own pool is left empty.
    e.binaries = {{"a.txt", 0}, {"b.png", 1}};
    e.auto_type.enabled = false;
    e.auto_type.obfuscation = 1;
    e.auto_type.default_sequence = "{USERNAME}{TAB}{PASSWORD}{ENTER}";
    // The second association has an empty sequence, which has to come back as an association and
    // not vanish.
    e.auto_type.associations = {{"Firefox - *", "{PASSWORD}"}, {"Term*", ""}};
    // One item with a time and one without, because an absent time must stay absent.
    e.custom_data = {{"plugin.key", "v1", at(1600000000)}, {"nodate", "v2", std::nullopt}};
    // Holds an attribute, text and a nested element, and must return character for character.
    e.unknown_xml = {R"(<FutureEntryField kind="x">text<Inner>1</Inner></FutureEntryField>)"};
    return e;
}

// Builds the model for the round trip: all of Meta, a tree three groups deep, entries with
// history, and deleted objects. A field added to the model should get a value here and a line in
// the matching expect_same, or its loss goes unnoticed.
Database rich_database() {
    Database db;
    Meta& m = db.meta;
    m.generator = "Test";
    m.settings_changed = at(1600000001);
    m.database_name = "Name & <more>";
    m.database_name_changed = at(1600000002);
    m.database_description = "Description";
    m.database_description_changed = at(1600000003);
    m.default_username = "me";
    m.default_username_changed = at(1600000004);
    m.maintenance_history_days = 365;
    m.color = "#123456";
    m.master_key_changed = at(1600000005);
    // Negative values are legal here and in history_max_items, unlike in a usage count, where the
    // reader refuses them.
    m.master_key_change_rec = -1;
    m.master_key_change_force = 90;
    m.master_key_change_force_once = true;
    m.memory_protection = MemoryProtection{true, false, true, true, false};
    // The data holds a zero byte, so its length cannot come from a terminator. The sizes 7 and 5
    // leave remainders 1 and 2 when divided by 3, which covers the two padded endings of base64.
    // The second icon has neither name nor time.
    m.custom_icons = {{id(0xC1), {0x89, 'P', 'N', 'G', 0, 1, 2}, "icon name", at(1600000006)},
                      {id(0xC2), {1, 2, 3, 4, 5}, std::nullopt, std::nullopt}};
    m.recycle_bin_enabled = true;
    m.recycle_bin_uuid = id(0xB1);
    m.recycle_bin_changed = at(1600000007);
    // A nil UUID set explicitly, which has to compare equal after the round trip.
    m.entry_templates_group = Uuid{};
    m.entry_templates_group_changed = at(1600000008);
    m.last_selected_group = id(0x10);
    m.last_top_visible_group = id(0x11);
    m.history_max_items = -1;
    m.history_max_size = 6291456;
    m.custom_data = {{"KPXC_DECRYPTION_TIME_PREFERENCE", "100", at(1600000009)}};
    // Two elements, one with text and one empty, so that their order and the empty form are
    // checked as well.
    m.unknown_xml = {"<FutureMeta>42</FutureMeta>", "<Empty/>"};

    Group& root = db.root;
    root.uuid = id(0x10);
    root.name = "Root";
    root.notes = "root notes";
    root.icon = 49;
    root.custom_icon = id(0xC2);
    root.times = times(1500000000);
    root.is_expanded = false;
    root.default_auto_type_sequence = "{PASSWORD}";
    root.enable_auto_type = true;
    root.enable_searching = false;
    root.last_top_visible_entry = id(0x21);
    root.previous_parent = id(0x99);
    root.tags = "a,b";
    root.custom_data = {{"g", "1", std::nullopt}};
    root.unknown_xml = {"<FutureGroupField/>"};

    Entry e = rich_entry(0x21);
    // Versions share the UUID of the entry they belong to. One lacks the unknown element and the
    // other the attachments, so swapping the two would fail the comparison.
    Entry old1 = rich_entry(0x21);
    old1.set("Password", "older", true);
    old1.unknown_xml.clear();
    Entry old2 = rich_entry(0x21);
    old2.set("Password", "old", true);
    old2.binaries.clear();
    // The history has to be in place before the entry is pushed, because push_back copies it and
    // later changes to e would not reach the tree.
    e.history = {old1, old2};
    root.entries.push_back(e);
    root.entries.push_back(rich_entry(0x22));

    Group child;
    child.uuid = id(0x30);
    child.name = "Child";
    child.times = times(1400000000);
    child.enable_auto_type = false;  // enable_searching stays null
    Group grandchild;
    grandchild.uuid = id(0x31);
    grandchild.name = "Grandchild";
    grandchild.entries.push_back(rich_entry(0x32));
    // The tree is built from the inside out for the same reason: child is copied into root with
    // the grandchild already in it.
    child.groups.push_back(grandchild);
    root.groups.push_back(child);
    // Carries the UUID that recycle_bin_uuid names, and little else, so a group with mostly
    // default fields makes the trip too.
    Group bin;
    bin.uuid = id(0xB1);
    bin.name = "Recycle Bin";
    root.groups.push_back(bin);

    db.deleted_objects = {{id(0xD1), at(1650000000)}, {id(0xD2), at(1650000001)}};
    return db;
}

TEST(Xml, RichModelRoundTrips) {
    const Database db = rich_database();
    // The temporary stream lives until the end of the full expression, which covers the whole
    // call. The result must therefore hold finished bytes and nothing that refers to the stream.
    auto out = write_xml(db, *chacha());
    // The message is evaluated only when the check fails, so error() is not called on a result
    // that holds a value.
    ASSERT_TRUE(out) << out.error().detail;
    const std::string xml = text_of(*out);
    // Protected text may not appear in clear anywhere in the output. The search is case-sensitive,
    // so the word "protected" from the secret note does not match the attribute name Protected.
    for (const char* secret : {"pa\x01ss", "older", "protected"}) EXPECT_EQ(xml.find(secret), std::string::npos);
    // The pool element and the header hash belong to KDBX 3.1 documents. The text searched for
    // runs on to "ies" because each attachment of an entry is a Binary element, which is expected
    // here.
    EXPECT_EQ(xml.find("<Binaries"), std::string::npos);
    EXPECT_EQ(xml.find("HeaderHash"), std::string::npos);
    // Entries come before child groups.
    EXPECT_LT(xml.find("</Entry>"), xml.find("<Name>Child</Name>"));

    Database back;
    back.binaries = {Binary{}, Binary{}};  // a KDBX 4 pool comes from the inner header
    auto r = read_xml(*out, *chacha(), {}, back);
    ASSERT_TRUE(r) << r.error().detail;
    expect_same(db.meta, back.meta);
    expect_same(db.root, back.root);
    ASSERT_EQ(back.deleted_objects.size(), 2u);
    EXPECT_EQ(back.deleted_objects[1].uuid, id(0xD2));
    EXPECT_EQ(back.deleted_objects[1].deletion_time, at(1650000001));
    // Reading must leave the two placeholders put in beforehand alone, neither clearing the pool
    // nor adding to it.
    EXPECT_EQ(back.binaries.size(), 2u);

    // A second pass writes the same document.
    auto again = write_xml(back, *chacha());
    ASSERT_TRUE(again);
    // Equality of the whole text is possible because each write starts its key stream at zero, so
    // the same secrets in the same order give the same masked characters.
    EXPECT_EQ(text_of(*again), xml);
}

TEST(Xml, AbsentOptionalFieldsStayAbsent) {
    Database db;
    db.root.uuid = id(1);
    // emplace_back returns the new entry, so its UUID is set in place.
    db.root.entries.emplace_back().uuid = id(2);
    auto out = write_xml(db, *chacha());
    ASSERT_TRUE(out);
    const std::string xml = text_of(*out);
    // The names are searched without their closing bracket, so an element with content and an
    // empty one are both found.
    for (const char* absent : {"<Generator", "<MemoryProtection", "<HistoryMaxItems", "<RecycleBinUUID",
                               "<CustomIconUUID", "<QualityCheck", "<PreviousParentGroup", "<CustomData",
                               "<DefaultSequence", "<LastTopVisibleEntry", "<LastModificationTime"})
        EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
    // Unlike the fields above, this one is written even when unset: it has three states, and the
    // word null stands for the one that is neither true nor false.
    EXPECT_NE(xml.find("<EnableSearching>null</EnableSearching>"), std::string::npos);

    auto back = read(xml);
    ASSERT_TRUE(back) << back.error().detail;
    // A missing element must not turn into a default time, or saving the file again would invent a
    // modification date.
    EXPECT_FALSE(back->root.entries[0].times.last_modification.has_value());
    expect_same(db.meta, back->meta);
    expect_same(db.root, back->root);
}

// Every character that XML 1.0 cannot carry, in every kind of text the writer writes: the
// document stays well-formed for libxml2 (the parser under pykeepass) and each text reads
// back without it; a byte that is not UTF-8 (a lone surrogate among them) reads back as
// U+FFFD. Protected values are masked bytes, not text, and keep it.
TEST(Xml, WriterDropsWhatXmlCannotCarry) {
    // U+FFFD in UTF-8, as the expected text for bytes that cannot be decoded.
    const std::string r(kReplacementCharacter);
    std::vector<std::pair<std::string, std::string>> cases;  // what is put in, what reads back
    // Runs over 0x00 to 0x1F without tab, LF and CR, which XML allows: 32 less 3 makes 29 cases.
    // The count-and-character constructor is needed for zero, which a C string literal would turn
    // into an empty string.
    for (char c = 0; c < 0x20; ++c)
        if (c != '\t' && c != '\n' && c != '\r') cases.emplace_back(std::string(1, c), "");
    // U+FFFE and U+FFFF are valid UTF-8 but not XML characters, so they vanish. The others are not
    // UTF-8: ED cannot be followed by A0 or BF, so all three bytes of a surrogate are replaced one
    // by one, while E2 82 is the start of a valid sequence cut short and becomes a single U+FFFD.
    cases.insert(cases.end(), {{"\xEF\xBF\xBE", ""}, {"\xEF\xBF\xBF", ""}, {"\xED\xA0\x80", r + r + r},
                               {"\xED\xBF\xBF", r + r + r}, {"\xFF", r}, {"\xE2\x82", r}});
    for (const auto& [bad, kept] : cases) {
        SCOPED_TRACE(fmt::format("{:02x}", fmt::join(bad, " ")));
        // The bad bytes sit in the middle and an "x" follows, so text lost after them would be
        // noticed too. For E2 82, with("name") gives "name", the two bytes and "x", and
        // as_read("name") gives "name", one U+FFFD and "x".
        const auto with = [&](std::string_view s) { return std::string(s) + bad + "x"; };
        const auto as_read = [&](std::string_view s) { return std::string(s) + kept + "x"; };
        Database db;
        db.meta.database_name = with("name");
        db.meta.custom_data = {{with("mk"), SecureString(with("mv")), std::nullopt}};
        // Stored markup is put in with the bad bytes in an attribute and in the text, so the
        // writer cannot copy it out unchecked and has to clean it like any other text.
        db.meta.unknown_xml = {SecureString("<Future a=\"" + with("v") + "\">" + with("t") + "</Future>")};
        db.root.name = with("group");
        db.root.tags = with("gt");
        Entry& e = db.root.entries.emplace_back();
        e.set("Title", with("title"), false);
        e.set(with("Key"), "plain", false);
        e.set("Password", with("pw"), true);
        e.tags = with("tag");
        e.binaries = {{with("file"), 0}};
        e.auto_type.associations = {{with("window"), "{PASSWORD}"}};
        db.binaries.emplace_back();

        auto out = write_xml(db, *chacha());
        ASSERT_TRUE(out) << out.error().detail;
        const std::string xml = text_of(*out);
        // Judged by a separate check and not by read_xml, which could share a mistake with the
        // writer.
        EXPECT_EQ(test_support::xml_problem(xml), std::nullopt);
        Database back;
        back.binaries.emplace_back();
        auto read_back = read_xml(*out, *chacha(), {}, back);
        ASSERT_TRUE(read_back) << read_back.error().detail;
        EXPECT_EQ(back.meta.database_name, as_read("name"));
        EXPECT_EQ(back.meta.custom_data.at(0).key, as_read("mk"));
        EXPECT_EQ(back.meta.custom_data.at(0).value, as_read("mv"));
        EXPECT_EQ(back.meta.unknown_xml.at(0).view(), "<Future a=\"" + as_read("v") + "\">" + as_read("t") + "</Future>");
        EXPECT_EQ(back.root.name, as_read("group"));
        EXPECT_EQ(back.root.tags, as_read("gt"));
        const Entry& b = back.root.entries.at(0);
        EXPECT_EQ(b.get("Title"), as_read("title"));
        EXPECT_EQ(b.get(as_read("Key")), "plain");
        // The protected case splits in two. A control character or U+FFFE is valid UTF-8 and comes
        // back untouched, so "pw", 0x01 and "x" stay as they are. Bytes that are not UTF-8 are
        // replaced after unmasking, as in plain text.
        EXPECT_EQ(b.get("Password"), first_invalid_utf8(bad) == std::string::npos ? with("pw") : as_read("pw"));
        EXPECT_EQ(b.tags, as_read("tag"));
        EXPECT_EQ(b.binaries.at(0).key, as_read("file"));
        EXPECT_EQ(b.auto_type.associations.at(0).window, as_read("window"));
    }

    // Keys that become equal once cleaned are written once, the later value kept, as KeePass
    // reads a repeated key.
    Database db;
    Entry& e = db.root.entries.emplace_back();
    // The list is assigned directly because the keys still differ at this point. Cleaning turns
    // the first into "A" and the last into "B", so four fields become two.
    e.strings = {{"A\x01", "first", false}, {"A", "second", false}, {"B", "third", true}, {"B\xEF\xBF\xBF", "fourth", true}};
    auto out = write_xml(db, *chacha());
    ASSERT_TRUE(out);
    auto back = read(text_of(*out));
    ASSERT_TRUE(back) << back.error().detail;
    const Entry& b = back->root.entries.at(0);
    ASSERT_EQ(b.strings.size(), 2u);
    EXPECT_EQ(b.get("A"), "second");
    EXPECT_EQ(b.get("B"), "fourth");
}

TEST(Xml, ProtectedValuesUseTheInnerStreamInDocumentOrder) {
    // Order in the document: a protected value in Meta's unknown element, one in a custom-data
    // item, the root entry's Password, one in an element passed over, its history version's
    // Password, then the entry of the child group. Every protected value takes its bytes of the
    // stream, wherever it stands, as KeePass and pykeepass read them.
    const std::vector<std::string> order = {"meta plugin", "item", "first secret", "passed over", "history secret", "third"};
    const auto masked = [&](std::size_t i) { return masked_base64(order, i); };
    // The raw string is closed and reopened around each masked value. ProtectInMemory on the field
    // named Plain marks it for protection but its text is not masked, so it takes nothing from the
    // stream and has no place in the list.
    const std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<KeePassFile><Meta><Plugin><Value Protected="True">)" + masked(0) + R"(</Value></Plugin>
 <CustomData><Item><Key>k</Key><Value Protected="True">)" + masked(1) + R"(</Value></Item></CustomData></Meta>
 <Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID>
 <Entry><String><Key>Password</Key><Value Protected="True">)" + masked(2) + R"(</Value></String>
  <String><Key>Plain</Key><Value ProtectInMemory="True">shown</Value></String>
  <Times><Future><Value Protected="True">)" + masked(3) + R"(</Value></Future></Times>
  <History><Entry><String><Key>Password</Key><Value Protected="True">)" + masked(4) + R"(</Value></String></Entry></History>
 </Entry>
 <Group><Entry><String><Key>P</Key><Value Protected="True">)" + masked(5) + R"(</Value></String></Entry></Group>
</Group></Root></KeePassFile>)";
    auto db = read(xml);
    ASSERT_TRUE(db) << db.error().detail;
    const Entry& e = db->root.entries.at(0);
    // Each of these reads right only if all protected values before it were unmasked, even those
    // in elements the model has no field for.
    EXPECT_EQ(e.get("Password"), "first secret");
    EXPECT_TRUE(e.field("Password")->protect);
    EXPECT_EQ(e.get("Plain"), "shown");
    EXPECT_TRUE(e.field("Plain")->protect);
    EXPECT_EQ(e.history.at(0).get("Password"), "history secret");
    EXPECT_EQ(db->root.groups.at(0).entries.at(0).get("P"), "third");
    // Kept in clear, and written so: a reader that passes over what it does not know and one
    // that unmasks every protected value agree on the rest.
    EXPECT_EQ(db->meta.unknown_xml.at(0).view(), "<Plugin><Value>meta plugin</Value></Plugin>");
    EXPECT_EQ(db->meta.custom_data.at(0).value.view(), "item");

    // The writer masks with the same stream, in the same order.
    Database one;
    one.root.entries.emplace_back().set("Password", "first secret", true);
    auto out = write_xml(one, *chacha());
    ASSERT_TRUE(out);
    // The brackets around the expected text make it match the whole content of an element and not
    // a part of a longer value.
    EXPECT_NE(text_of(*out).find(">" + masked_base64({"first secret"}, 0) + "<"), std::string::npos);
}

// A KDBX 3.1 document as peers write it: ISO times, the attachment pool in Meta/Binaries
// (compressed, plain and protected, IDs out of order), HeaderHash.
std::string kdbx3_document(const std::string& header_hash, const std::string& protected_binary) {
    // Builds the document with its one protected value, the attachment with ID 2, already masked
    // by the caller from the start of the stream. Booleans come in several spellings (FALSE, true,
    // True, NULL), which the reader has to accept in any case of letters.
    const std::string hello = "hello world";
    // Attachments marked Compressed are gzipped first and base64-encoded after, so the reader has
    // to undo the two in the reverse order.
    auto packed = gzip(bytes_of(hello));
    return R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<KeePassFile>
	<Meta>
		<Generator>KeePass</Generator>
		<HeaderHash>)" + header_hash + R"(</HeaderHash>
		<DatabaseName>Old</DatabaseName>
		<DatabaseNameChanged>2023-01-31T12:00:00Z</DatabaseNameChanged>
		<MemoryProtection><ProtectTitle>FALSE</ProtectTitle><ProtectPassword>true</ProtectPassword></MemoryProtection>
		<RecycleBinEnabled>True</RecycleBinEnabled>
		<Binaries>
			<Binary ID="2" Protected="True">)" + protected_binary + R"(</Binary>
			<Binary ID="1">)" + Botan::base64_encode(bytes_of("plain bytes").data(), 11) + R"(</Binary>
			<Binary ID="0" Compressed="True">)" + Botan::base64_encode(packed->data(), packed->size()) + R"(</Binary>
		</Binaries>
	</Meta>
	<Root>
		<Group>
			<UUID>ERERERERERERERERERERRQ==</UUID>
			<Name>Root</Name>
			<Times><CreationTime>2020-02-29T23:59:59Z</CreationTime><LastModificationTime>wPlq2w4AAAA=</LastModificationTime></Times>
			<EnableAutoType>NULL</EnableAutoType>
			<EnableSearching>False</EnableSearching>
			<Entry>
				<UUID>IiIiIiIiIiIiIiIiIiIiIg==</UUID>
				<String><Key>Title</Key><Value>T</Value></String>
				<Binary><Key>a</Key><Value Ref="0"/></Binary>
				<Binary><Key>c</Key><Value Ref="2"/></Binary>
			</Entry>
		</Group>
		<DeletedObjects><DeletedObject><UUID>MzMzMzMzMzMzMzMzMzMzMw==</UUID><DeletionTime>2021-06-01T08:30:00+02:00</DeletionTime></DeletedObject></DeletedObjects>
	</Root>
</KeePassFile>)";
}

TEST(Xml, ReadsKdbx3Documents) {
    std::vector<std::uint8_t> hash(32, 0xAB);
    const std::string hash_b64 = Botan::base64_encode(hash);
    // Nothing protected stands before this attachment, so it is masked from the first byte of the
    // key stream.
    const std::string protected_b64 = masked_base64({"guarded"}, 0);
    const std::vector<std::uint8_t> other_hash(32, 0xCD);

    struct Case {
        const char* name;
        // These spans only point at the vectors declared above, which therefore have to outlive
        // the loop.
        std::span<const std::uint8_t> header_hash;
        bool ok;
    } cases[] = {
        {"hash matches", hash, true},
        {"no hash to compare", {}, true},
        {"hash differs", other_hash, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The document carries the same hash in all three cases; what changes is the one the
        // reader is given to compare.
        auto db = read(kdbx3_document(hash_b64, protected_b64), 3, c.header_hash);
        if (!c.ok) {
            ASSERT_FALSE(db);
            EXPECT_EQ(db.error().code, Errc::Damaged);
            EXPECT_NE(db.error().detail.find("header hash"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(db) << db.error().detail;
        EXPECT_EQ(db->meta.database_name, "Old");
        // 2023-01-31T12:00:00Z in Unix seconds: 1675123200 for midnight plus 43200 for twelve
        // hours.
        EXPECT_EQ(db->meta.database_name_changed, at(1675166400));
        ASSERT_TRUE(db->meta.memory_protection);
        EXPECT_FALSE(db->meta.memory_protection->title);
        EXPECT_TRUE(db->meta.memory_protection->password);
        EXPECT_EQ(db->meta.recycle_bin_enabled, true);
        ASSERT_EQ(db->binaries.size(), 3u);
        // The document lists IDs 2, 1, 0, but the pool ends up in ID order, so index 0 is the
        // compressed one that came last.
        EXPECT_EQ(text_of(db->binaries[0].data), "hello world");
        EXPECT_EQ(text_of(db->binaries[1].data), "plain bytes");
        EXPECT_EQ(text_of(db->binaries[2].data), "guarded");
        EXPECT_TRUE(db->binaries[2].protect);
        EXPECT_FALSE(db->binaries[0].protect);
        EXPECT_EQ(db->root.uuid.to_hex(), "11111111111111111111111111111145");
        // The last second of a leap day, one less than 1583020800, which is the start of 1 March
        // 2020.
        EXPECT_EQ(db->root.times.creation, at(1583020799));
        EXPECT_EQ(db->root.times.last_modification, at(1675166400));  // a KDBX 4 time in a 3.1 document
        // This checks that no value is held, as NULL stands for an unset switch. The next line
        // checks a value that is held and is false; the two must not be confused.
        EXPECT_FALSE(db->root.enable_auto_type);
        EXPECT_EQ(db->root.enable_searching, false);
        const Entry& e = db->root.entries.at(0);
        EXPECT_EQ(e.get("Title"), "T");
        ASSERT_EQ(e.binaries.size(), 2u);
        EXPECT_EQ(e.binaries[1].ref, 2u);
        ASSERT_EQ(db->deleted_objects.size(), 1u);
        // The offset has to be taken off: 08:30 at +02:00 is 06:30 UTC, so 1622505600 for midnight
        // plus 23400.
        EXPECT_EQ(db->deleted_objects[0].deletion_time, at(1622529000));
    }
}

// Makes groups that hold only each other. The depth includes the root group, so 2000 stands for
// the root and 1999 groups below it.
std::string nested_groups(int depth) {
    std::string xml = "<KeePassFile><Root>";
    for (int i = 0; i < depth; ++i) xml += "<Group>";
    for (int i = 0; i < depth; ++i) xml += "</Group>";
    return xml + "</Root></KeePassFile>";
}

// Wraps a fragment as content of the root group. The text before it is 33 bytes long, which fixes
// the offsets of errors inside it.
std::string with_root_group(const std::string& inner) {
    return "<KeePassFile><Meta/><Root><Group>" + inner + "</Group></Root></KeePassFile>";
}

TEST(Xml, RefusesHostileAndMalformedDocuments) {
    // Each case names the words the detail must contain, mostly the element at fault, so a
    // document refused for another reason does not pass. UUIDs of 15 and 17 bytes bracket the
    // accepted size of 16, and 5000 groups lie well beyond the 2000 that another test reads
    // successfully.
    struct Case {
        const char* name;
        std::string xml;
        const char* detail;  // a part of the error's text
    } cases[] = {
        {"DTD with an entity", R"(<?xml version="1.0"?><!DOCTYPE KeePassFile [<!ENTITY x "boom">]>)" +
                                   with_root_group("<Name>&x;</Name>"),
         "DTD"},
        {"external entity", R"(<!DOCTYPE KeePassFile SYSTEM "file:///etc/passwd">)" + with_root_group(""), "DTD"},
        {"DTD inside an element", "<KeePassFile><!DOCTYPE x><Root/></KeePassFile>", "XML document"},
        {"groups nested too deep", nested_groups(5000), "nested deeper"},
        {"not XML", "KeePassFile", "XML document"},
        {"truncated", "<KeePassFile><Root><Group><Name>x</Na", "XML document"},
        {"other root element", "<KeePass><Root><Group/></Root></KeePass>", "KeePassFile"},
        {"no root group", "<KeePassFile><Meta/><Root/></KeePassFile>", "root group"},
        {"bad base64 UUID", with_root_group("<UUID>!!!!</UUID>"), "UUID"},
        {"UUID of 15 bytes", with_root_group("<UUID>AAAAAAAAAAAAAAAAAAAA</UUID>"), "UUID size"},
        {"UUID of 17 bytes", with_root_group("<UUID>AAAAAAAAAAAAAAAAAAAAAAA=</UUID>"), "UUID size"},
        {"bad number", with_root_group("<IconID>12x</IconID>"), "IconID"},
        {"number out of range", with_root_group("<IconID>99999999999</IconID>"), "IconID"},
        {"negative count", with_root_group("<Times><UsageCount>-1</UsageCount></Times>"), "UsageCount"},
        {"bad boolean", with_root_group("<IsExpanded>maybe</IsExpanded>"), "IsExpanded"},
        {"bad time", with_root_group("<Times><CreationTime>2023-02-30T00:00:00Z</CreationTime></Times>"),
         "CreationTime"},
        {"time of 7 bytes", with_root_group("<Times><ExpiryTime>AAAAAAAAAA==</ExpiryTime></Times>"), "ExpiryTime"},
        {"bad protected value", with_root_group(R"(<Entry><String><Key>P</Key><Value Protected="True">a*b</Value></String></Entry>)"),
         "Value"},
        {"bad binary reference", with_root_group(R"(<Entry><Binary><Key>k</Key><Value Ref="x"/></Binary></Entry>)"),
         "Ref"},
        {"bad custom icon data", "<KeePassFile><Meta><CustomIcons><Icon><Data>@</Data></Icon></CustomIcons></Meta>"
                                 "<Root><Group/></Root></KeePassFile>",
         "Data"},
        {"bad nullable boolean", with_root_group("<EnableSearching>sometimes</EnableSearching>"), "EnableSearching"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = read(c.xml);
        ASSERT_FALSE(db);
        // A value that cannot be read fails the whole document. The reader does not fall back on a
        // default or on the part that parses, so "12x" is not taken as 12, nor 30 February as a
        // day in March.
        EXPECT_EQ(db.error().code, Errc::Damaged);
        EXPECT_NE(db.error().detail.find(c.detail), std::string::npos) << db.error().detail;
    }
}

// Malformed markup anywhere in the document, the part after the document element included, is
// refused with where it was found.
TEST(Xml, RefusesMalformedMarkupWithItsOffset) {
    // The case with a NUL byte gives the length 16 to the string constructor, since one that takes
    // only a pointer would stop at the NUL and lose the rest.
    struct Case {
        const char* name;
        std::string xml;
    } cases[] = {
        {"unclosed element", "<KeePassFile><Root><Group><Name>x</Name></Group></Root>"},
        {"unclosed start tag", "<KeePassFile><Root><Group"},
        {"mismatched end tag", with_root_group("<Name>x</Notes>")},
        {"end tag without a start tag", "<KeePassFile></Root></KeePassFile>"},
        {"attribute without quotes", with_root_group("<Entry><String><Key>K</Key><Value Protected=True>x</Value>"
                                                     "</String></Entry>")},
        {"attribute without a value", with_root_group("<Name a>x</Name>")},
        {"attributes not apart", with_root_group(R"(<Name a="1"b="2">x</Name>)")},
        {"attribute value not closed", with_root_group(R"(<Name a="1>x</Name>)")},
        {"unclosed CDATA", with_root_group("<Name><![CDATA[x</Name>")},
        {"unclosed comment", with_root_group("<Name><!-- x</Name>")},
        {"bad markup", with_root_group("<Name>a < b</Name>")},
        {"NUL byte", with_root_group(std::string("<Name>a\0b</Name>", 16))},
        {"malformed after the document element", with_root_group("") + "<!-- x"},
        {"DTD after the document element", with_root_group("") + "<!DOCTYPE x>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = read(c.xml);
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().code, Errc::Damaged);
        // rfind with position 0 can match only at the start, so this asks whether the detail
        // begins with these words.
        EXPECT_EQ(db.error().detail.rfind("XML document", 0), 0u) << db.error().detail;
        // Compared as a string_view because == on two character pointers would compare addresses.
        // A late DTD still has to be refused as a bad XML document, but its message is not
        // required to give an offset.
        if (std::string_view(c.name) != "DTD after the document element") {
            EXPECT_NE(db.error().detail.find(" at offset "), std::string::npos) << db.error().detail;
        }
    }

    // The offset is where the bad end tag starts, after a value read whole or in parts.
    for (const std::string value : {"x", "", "a&amp;b", "a<![CDATA[b]]>"}) {
        // The fragment starts at byte 33 and the start tag takes 6, so the end tag stands at 39
        // plus the length of the raw value: 40 for "x", 39 for the empty one, 46 for "a&amp;b" and
        // 53 for the one with CDATA. Raw bytes count, not decoded characters.
        const std::string xml = with_root_group("<Name>" + value + "</Notes>");
        auto db = read(xml);
        ASSERT_FALSE(db);
        EXPECT_EQ(db.error().detail, fmt::format("XML document: an end tag does not match its start tag at offset {}",
                                                 xml.find("</Notes>")));
    }
}

// What well-formed documents may hold around and inside values, read as the text they stand for.
TEST(Xml, DecodesTextAsWritten) {
    // Whitespace is the delicate part. A run of it between two nested elements is dropped as
    // formatting, but beside CDATA, a comment or a processing instruction it is text. In "a <X/>",
    // a line end and "<X/> b", the pieces "a " and " b" stay and the line end goes, which leaves
    // two spaces.
    struct Case {
        const char* name;
        std::string name_xml;  // the group's Name element, or the whole document when it has <KeePassFile
        std::string expected;
    } cases[] = {
        {"predefined entities", "<Name>&lt;&gt;&amp;&quot;&apos;</Name>", "<>&\"'"},
        {"character references", "<Name>&#65;&#x42;&#x20AC;&#128512;</Name>", "AB\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"references that name no character", "<Name>&#0;&#xD800;&#x110000;</Name>",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"malformed references stay text", "<Name>&#; &#x; &#12a; &amp &unknown;</Name>", "&#; &#x; &#12a; &amp &unknown;"},
        {"line ends", "<Name>a\r\nb\rc\nd</Name>", "a\nb\nc\nd"},
        {"CDATA only", "<Name><![CDATA[<&>]]></Name>", "<&>"},
        {"empty CDATA and text", "<Name><![CDATA[]]>x</Name>", "x"},
        {"CDATA between text", "<Name>a<![CDATA[b]]>c<![CDATA[d]]></Name>", "abcd"},
        {"whitespace beside CDATA", "<Name> <![CDATA[x]]> </Name>", " x "},
        {"whitespace between CDATA sections", "<Name><![CDATA[a]]> <![CDATA[b]]></Name>", "a b"},
        {"whitespace between comments", "<Name>a<!--c--> <!--d-->b</Name>", "a b"},
        {"whitespace before a comment", "<Name>\n <!--c-->b</Name>", "\n b"},
        {"whitespace beside processing instructions", "<Name><![CDATA[a]]> <?pi?>\t<![CDATA[b]]></Name>", "a \tb"},
        {"whitespace between nested elements is formatting", "<Name>a <X/>\n<X/> b</Name>", "a  b"},
        {"whitespace only kept", "<Name>  </Name>", "  "},
        {"text around a comment", "<Name>a<!-- c -->  </Name>", "a  "},
        {"nested element skipped", "<Name>a<X>b<Y>c</Y></X>d</Name>", "ad"},
        {"processing instruction skipped", "<Name>a<?pi x?>b</Name>", "ab"},
        {"empty element", "<Name/>", ""},
        {"end tag with space", "<Name >x</Name >", "x"},
        {"byte order mark, declaration and comments outside",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><KeePassFile><Root><Group><Name>n</Name>"
         "</Group></Root></KeePassFile>\n<!-- after -->\n",
         "n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that brings its own document element is read as it stands; the others are placed
        // in a root group first.
        const bool whole = c.name_xml.find("<KeePassFile") != std::string::npos;
        auto db = read(whole ? c.name_xml : with_root_group(c.name_xml));
        ASSERT_TRUE(db) << db.error().detail;
        EXPECT_EQ(db->root.name, c.expected);
    }

    // Attribute values: either quote, spaces around '=', tabs and line ends read as spaces; unknown
    // elements keep their attributes, text and CDATA, escaped again.
    auto db = read(with_root_group("<Entry><String><Key>P</Key><Value Protected = 'False'\tProtectInMemory=\"&#x54;rue\">"
                                   "v</Value></String><Future a='x\ty' b=\"&lt;&quot;'>\">t&amp;<![CDATA[c]]><I/></Future>"
                                   "</Entry>"));
    ASSERT_TRUE(db) << db.error().detail;
    const Entry& e = db->root.entries.at(0);
    EXPECT_EQ(e.get("P"), "v");
    EXPECT_TRUE(e.strings.at(0).protect);
    ASSERT_EQ(e.unknown_xml.size(), 1u);
    // The tab has become a space and single quotes around a value have become double ones, so what
    // is inside must be escaped to suit. CDATA stays CDATA and is not merged into the text.
    EXPECT_EQ(e.unknown_xml[0].view(), R"(<Future a="x y" b="&lt;&quot;'>">t&amp;<![CDATA[c]]><I/></Future>)");
}

// Unknown elements are kept as well-formed XML, whatever was read: what a namespace-aware
// reader would refuse is left out (an element with its content), what XML cannot carry is
// dropped, and a protected value in one is kept in clear without its mark. The password after
// each reads right: the inner stream passed the unknown protected value.
TEST(Xml, UnknownElementsAreKeptAsWellFormedXml) {
    const std::string masked_plugin = masked_base64({"plugin"}, 0);
    // In the first case the literal is split after \x01 because the "b" that follows is a hex
    // digit and would be read as part of the escape.
    struct Case {
        const char* name;
        std::string input;
        // When an attribute comes twice, the first is kept. That also holds for p:a and q:a if
        // both prefixes stand for the same URI, since a namespace-aware reader sees one name.
        std::string kept;  // empty: left out
        // Lists what moves the key stream on before the password. Even an element that is left out
        // counts here, while a value that is not base64 takes nothing, so its list is empty.
        std::vector<std::string> stream;  // the protected values in document order
    } cases[] = {
        {"control character in text", "<U>a\x01" "b</U>", "<U>ab</U>", {}},
        {"reference to a control character in an attribute", "<U x=\"&#1;y\">t</U>", "<U x=\"y\">t</U>", {}},
        {"U+FFFE in text and CDATA", "<U>&#xFFFE;x<![CDATA[\x02y\xEF\xBF\xBF]]></U>", "<U>x<![CDATA[y]]></U>", {}},
        {"name that is not UTF-8", "<U\xFFk>t</U\xFFk>", "", {}},
        {"inner element whose name is not UTF-8", "<U><V\xC3>t</V\xC3>z</U>", "<U>z</U>", {}},
        {"name that is not an XML name", "<U><a.b/><x\xC2\xB7y/><\xCC\x80q/></U>", "<U><a.b/><x\xC2\xB7y/></U>", {}},
        {"letters beyond ASCII", "<\xC3\x9Cnknown>t</\xC3\x9Cnknown>", "<\xC3\x9Cnknown>t</\xC3\x9Cnknown>", {}},
        {"undeclared prefix", "<a:b>t</a:b>", "", {}},
        {"names that are not of the namespaces' form", "<U xmlns:0=\"urn:x\" a:=\"1\" :b=\"2\"><a:b:c/><:d/></U>", "<U/>", {}},
        {"declared prefix", "<a:b xmlns:a=\"urn:x\" a:c=\"1\"><a:d/></a:b>", "<a:b xmlns:a=\"urn:x\" a:c=\"1\"><a:d/></a:b>", {}},
        {"declaration that is not a URI", "<U><a:b xmlns:a=\"not a URI\"/><c xmlns=\"urn:x\" xmlns:d=\"http://x/y#z\"/></U>",
         "<U><c xmlns=\"urn:x\" xmlns:d=\"http://x/y#z\"/></U>", {}},
        {"declaration whose ampersands libxml2 reads as fragments",
         "<U><a xmlns:p=\"u:x&amp;y&amp;z\"/><b xmlns:q=\"u:x&amp;#y\"/><c xmlns:r=\"u:x&amp;y\"/></U>",
         "<U><a/><b/><c xmlns:r=\"u:x&amp;y\"/></U>", {}},
        {"attribute with an undeclared prefix", "<U b:c=\"1\" d=\"2\"/>", "<U d=\"2\"/>", {}},
        {"repeated attribute", "<U a=\"1\" a=\"2\"/>", "<U a=\"1\"/>", {}},
        {"one attribute under two prefixes", "<U xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:a=\"1\" q:a=\"2\"/>",
         "<U xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:a=\"1\"/>", {}},
        {"reserved prefixes", "<U xmlns:xml=\"urn:other\" xmlns:xmlns=\"urn:x\" xmlns:p=\"\" xml:lang=\"pt\"/>",
         "<U xml:lang=\"pt\"/>", {}},
        {"protected value", "<T3U><Value Protected=\"True\">" + masked_plugin + "</Value></T3U>",
         "<T3U><Value>plugin</Value></T3U>", {"plugin"}},
        {"protected value with other attributes, at the top", "<Value Protected=\"True\" Kind=\"k\">" + masked_plugin + "</Value>",
         "<Value Kind=\"k\">plugin</Value>", {"plugin"}},
        {"protected value that is not base64", "<U><Value Protected=\"True\">!!</Value></U>", "<U/>", {}},
        {"protected value in an element left out", "<a:b><Value Protected=\"True\">" + masked_plugin + "</Value></a:b>", "",
         {"plugin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> stream = c.stream;
        // The password is masked as the last value. After "plugin" it uses key stream bytes 6 to
        // 10, and with nothing before it bytes 0 to 4, so it reads as "after" only if the reader
        // consumed exactly the listed values.
        stream.push_back("after");
        const std::string xml = with_root_group("<Entry>" + c.input + "<String><Key>Password</Key><Value Protected=\"True\">" +
                                                masked_base64(stream, stream.size() - 1) + "</Value></String></Entry>");
        auto db = read(xml);
        ASSERT_TRUE(db) << db.error().detail;
        const Entry& e = db->root.entries.at(0);
        EXPECT_EQ(e.get("Password"), "after");
        if (c.kept.empty()) {
            EXPECT_TRUE(e.unknown_xml.empty());
        } else {
            ASSERT_EQ(e.unknown_xml.size(), 1u);
            EXPECT_EQ(e.unknown_xml[0].view(), c.kept);
        }
        auto out = write_xml(*db, *chacha());
        ASSERT_TRUE(out);
        EXPECT_EQ(test_support::xml_problem(text_of(*out)), std::nullopt);
        // In the new document the plugin value is in clear and no longer masked, so the password
        // now starts at byte 0 of the stream. Reading that back shows that writer and reader agree
        // on the shorter sequence, and that the kept markup does not change on a second pass.
        auto again = read(text_of(*out));
        ASSERT_TRUE(again) << again.error().detail;
        EXPECT_EQ(again->root.entries.at(0).unknown_xml, e.unknown_xml);
        EXPECT_EQ(again->root.entries.at(0).get("Password"), "after");
    }
}

TEST(Xml, DeepUnknownElementsAndUndeclaredEntitiesAreHarmless) {
    std::string deep;
    // The bound on nested groups does not apply to unknown elements: 100000 levels have to be
    // read, kept and written again. Code that handles them must not need call stack for each
    // level.
    for (int i = 0; i < 100000; ++i) deep += "<X>";
    deep += "v";
    for (int i = 0; i < 100000; ++i) deep += "</X>";
    auto db = read("<KeePassFile><Meta>" + deep + "</Meta><Root><Group><Name>&x;</Name></Group></Root></KeePassFile>");
    ASSERT_TRUE(db) << db.error().detail;
    ASSERT_EQ(db->meta.unknown_xml.size(), 1u);
    const std::string_view kept = db->meta.unknown_xml[0].view();
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 700001 bytes;
    // the message gives the sizes and the first differing offset instead. The four-iterator form
    // of mismatch stops at the end of the shorter one.
    EXPECT_TRUE(kept == deep) << "kept " << kept.size() << " bytes of " << deep.size() << ", first difference at "
                              << std::mismatch(kept.begin(), kept.end(), deep.begin(), deep.end()).first - kept.begin();
    EXPECT_EQ(db->root.name, "&x;");  // left as text, never expanded
    EXPECT_TRUE(write_xml(*db, *chacha()));

    auto nested = read(nested_groups(2000));  // at the bound
    ASSERT_TRUE(nested) << nested.error().detail;
    // The writer has to manage the same depth as the reader, or a file that opens could not be
    // saved.
    EXPECT_TRUE(write_xml(*nested, *chacha()));
}

TEST(Xml, EmptyAndSplitValues) {
    auto db = read("<KeePassFile><Meta><HistoryMaxItems/><RecycleBinEnabled> </RecycleBinEnabled></Meta><Root><Group>"
                   "<IconID/><IsExpanded></IsExpanded><Times><CreationTime/><UsageCount/></Times>"
                   "<Entry><UUID/><String><Key>K</Key><Value/></String>"
                   "<String><Key>Split</Key><Value>a<![CDATA[<b>]]>c<!-- note -->d</Value></String>"
                   "</Entry></Group></Root></KeePassFile>");
    ASSERT_TRUE(db) << db.error().detail;
    // An empty element leaves an optional field unset, and the boolean with only a space in it
    // counts as empty as well. Contrast this with "12x" or "maybe", which are refused.
    EXPECT_FALSE(db->meta.history_max_items);
    EXPECT_FALSE(db->meta.recycle_bin_enabled);
    // Fields that are not optional take a default when their element is empty: icon 48, expanded,
    // the zero time, the nil UUID.
    EXPECT_EQ(db->root.icon, 48);
    EXPECT_TRUE(db->root.is_expanded);
    EXPECT_EQ(db->root.times.creation, Time{});
    EXPECT_TRUE(db->root.entries.at(0).uuid.is_nil());
    EXPECT_EQ(db->root.entries.at(0).get("K"), "");
    // The value arrives in pieces, "a", CDATA "<b>", "c" and "d" around a comment, and has to be
    // joined without gaps.
    EXPECT_EQ(db->root.entries.at(0).get("Split"), "a<b>cd");

    auto cdata_first = read("<KeePassFile><Root><Group><Name><![CDATA[x]]>y</Name><Notes>\n\t</Notes></Group></Root>"
                            "</KeePassFile>");
    ASSERT_TRUE(cdata_first) << cdata_first.error().detail;
    EXPECT_EQ(cdata_first->root.name, "xy");
    // In a text field whitespace is content, although the same thing in a boolean field means no
    // value.
    EXPECT_EQ(cdata_first->root.notes, "\n\t");
}

// A key that a later field, attachment or custom-data item of the same list repeats, as it
// stands or once cleaned, is read once with the later value, as KeePass reads it.
TEST(Xml, RepeatedKeysKeepTheLater) {
    auto db = read(with_root_group(
        "<Entry><String><Key>A&#1;</Key><Value>first</Value></String><String><Key>B</Key><Value>b</Value></String>"
        "<String><Key>A</Key><Value>second</Value></String><String><Key>B</Key><Value>b2</Value></String>"
        "<Binary><Key>f</Key><Value Ref=\"0\"/></Binary><Binary><Key>f&#xFFFF;</Key><Value Ref=\"1\"/></Binary>"
        "<CustomData><Item><Key>k</Key><Value>1</Value></Item><Item><Key>k</Key><Value>2</Value></Item></CustomData>"
        "</Entry>"));
    ASSERT_TRUE(db) << db.error().detail;
    const Entry& e = db->root.entries.at(0);
    // Four fields go in and two remain. The first key loses the character that &#1; stands for and
    // then equals the plain "A" further on.
    ASSERT_EQ(e.strings.size(), 2u);
    EXPECT_EQ(e.get("A"), "second");
    EXPECT_EQ(e.get("B"), "b2");
    ASSERT_EQ(e.binaries.size(), 1u);
    // The reference of the later attachment wins together with its key; keeping the first one
    // would point at other data.
    EXPECT_EQ(e.binaries[0].ref, 1u);
    ASSERT_EQ(e.custom_data.size(), 1u);
    EXPECT_EQ(e.custom_data[0].value.view(), "2");
}

// Entries and subgroups leave the parsed document as they are read; the group's own fields
// around them are read all the same.
TEST(Xml, GroupFieldsEntriesAndSubgroupsInAnyOrder) {
    // Makes an entry with nothing but a title, by which the checks below recognise it.
    const auto entry = [](std::string_view title) {
        return "<Entry><String><Key>Title</Key><Value>" + std::string(title) + "</Value></String></Entry>";
    };
    auto db = read("<KeePassFile><Root><Group>" + entry("first") + "<Group><Name>Child</Name>" + entry("inner") +
                   "<Group><Name>Grandchild</Name></Group></Group><Name>Root</Name>" + entry("second") +
                   "<Notes>n</Notes><Group><Name>Last</Name></Group></Group></Root></KeePassFile>");
    ASSERT_TRUE(db) << db.error().detail;
    // The name stands after an entry and a subgroup. It must be the root's own and not that of a
    // child read just before it.
    EXPECT_EQ(db->root.name, "Root");
    EXPECT_EQ(db->root.notes, "n");
    ASSERT_EQ(db->root.entries.size(), 2u);
    // Entries keep their order among themselves although a subgroup stood between them; the same
    // goes for the groups.
    EXPECT_EQ(db->root.entries[0].get("Title"), "first");
    EXPECT_EQ(db->root.entries[1].get("Title"), "second");
    ASSERT_EQ(db->root.groups.size(), 2u);
    EXPECT_EQ(db->root.groups[0].name, "Child");
    EXPECT_EQ(db->root.groups[0].entries.at(0).get("Title"), "inner");
    EXPECT_EQ(db->root.groups[0].groups.at(0).name, "Grandchild");
    EXPECT_EQ(db->root.groups[1].name, "Last");
}

// Empty attachments and values as peers write them: an empty pool element is an empty
// attachment whatever its attributes, an empty protected value takes nothing from the stream.
TEST(Xml, EmptyAttachmentsAndValuesInEveryForm) {
    // The empty value in the list takes no key stream, so "after" is masked from byte 0, just as
    // if it were the only one.
    const std::string after = masked_base64({"", "after"}, 1);
    const std::string xml = R"(<KeePassFile><Meta><Binaries>
        <Binary ID="0" Compressed="True"/>
        <Binary ID="1" Compressed="True"></Binary>
        <Binary ID="2"/>
        <Binary ID="3" Protected="True"></Binary>
        <Binary ID="4" Compressed="False">  </Binary>
        </Binaries></Meta><Root><Group><Entry>
        <String><Key>Empty</Key><Value Protected="True"/></String>
        <String><Key>AlsoEmpty</Key><Value Protected="True"></Value></String>
        <String><Key>After</Key><Value Protected="True">)" + after + R"(</Value></String>
        <String><Key/><Value/></String>
        <Binary><Key>zero</Key><Value Ref="0"/></Binary>
        <Binary><Key>four</Key><Value Ref="4"/></Binary>
        <Binary><Key>inline</Key><Value/></Binary>
        </Entry></Group></Root></KeePassFile>)";
    auto db = read(xml, 3);
    ASSERT_TRUE(db) << db.error().detail;
    ASSERT_EQ(db->binaries.size(), 6u);  // five in the pool, one inline
    // An empty input is not a valid gzip stream, so a reader that inflated it regardless would
    // fail on IDs 0 and 1. The two spaces in ID 4 count as empty as well.
    for (const Binary& b : db->binaries) EXPECT_TRUE(b.data.empty());
    EXPECT_TRUE(db->binaries[3].protect);
    const Entry& e = db->root.entries.at(0);
    EXPECT_EQ(e.get("Empty"), "");
    EXPECT_EQ(e.get("AlsoEmpty"), "");
    EXPECT_EQ(e.get("After"), "after");
    ASSERT_EQ(e.binaries.size(), 3u);
    EXPECT_EQ(e.binaries[0].ref, 0u);
    EXPECT_EQ(e.binaries[1].ref, 4u);
    // An attachment written inside the entry has no ID. It is appended to the pool, behind the
    // five with indices 0 to 4, and gets a reference like the rest.
    EXPECT_EQ(e.binaries[2].ref, 5u);
}

// Compressed attachments share one inflate budget: each within it, together beyond it, is
// refused as too large.
TEST(Xml, CompressedAttachmentsShareOneBudget) {
    // 600 KiB is 614400 bytes, which fits the limit of 1048576 set below; two of them make 1228800
    // and do not. Zeros compress well, so it is the inflated size that counts and not the small
    // document.
    const SecureBytes zeros(600 * 1024, 0);
    const auto packed = gzip(zeros);
    ASSERT_TRUE(packed);
    const std::string b64 = Botan::base64_encode(packed->data(), packed->size());
    const auto doc = [&](int count) {
        std::string xml = "<KeePassFile><Meta><Binaries>";
        for (int i = 0; i < count; ++i)
            xml += fmt::format(R"(<Binary ID="{}" Compressed="True">{}</Binary>)", i, b64);
        return xml + "</Binaries></Meta><Root><Group/></Root></KeePassFile>";
    };
    Database db;
    auto stream = chacha();
    XmlReadOptions options;
    options.major = 3;
    options.inflate_limit = 1 << 20;
    const std::string one = doc(1), two = doc(2);
    // The budget starts anew with each call, so this read takes nothing from the next. Sharing the
    // stream does no harm, as neither document has a protected value to move it.
    EXPECT_TRUE(read_xml(bytes_of(one), *stream, options, db));
    auto both = read_xml(bytes_of(two), *stream, options, db);
    ASSERT_FALSE(both);
    // Told apart from damage: the data is sound but larger than the caller allows.
    EXPECT_EQ(both.error().code, Errc::TooLarge);
}

// In KDBX 3.1 a Ref names an ID of the pool; a number that is only a valid index is damage,
// never another attachment's bytes.
TEST(Xml, Kdbx3ReferencesOutsideThePoolAreDamage) {
    const auto b64 = [](std::string_view t) { return Botan::base64_encode(bytes_of(t).data(), t.size()); };
    const std::string pool = R"(<Meta><Binaries><Binary ID="0">)" + b64("first") + R"(</Binary><Binary ID="7">)" +
                             b64("second") + "</Binary></Binaries></Meta>";
    const auto doc = [&](const char* ref) {
        return "<KeePassFile>" + pool + R"(<Root><Group><Entry><Binary><Key>a</Key><Value Ref=")" + ref +
               R"("/></Binary></Entry></Group></Root></KeePassFile>)";
    };
    // After reading, the reference is an index into the pool and no longer the ID. The check
    // follows it through binaries, so it holds wherever the attachment with ID 7 was placed.
    auto ok = read(doc("7"), 3);
    ASSERT_TRUE(ok) << ok.error().detail;
    EXPECT_EQ(text_of(ok->binaries.at(ok->root.entries.at(0).binaries.at(0).ref).data), "second");
    // With IDs 0 and 7 the pool has two items, so 1 would be a valid index but is no ID. 2 is
    // neither, and 4294967295 is the largest 32-bit number.
    for (const char* ref : {"1", "2", "4294967295"}) {
        auto r = read(doc(ref), 3);
        ASSERT_FALSE(r) << ref;
        EXPECT_EQ(r.error().code, Errc::Damaged);
        EXPECT_EQ(r.error().detail, fmt::format("attachment reference {} is not in Meta/Binaries", ref));
    }
    // KDBX 4 references are indices into the inner header's binaries, as they stand.
    auto v4 = read(doc("1"), 4);
    ASSERT_TRUE(v4) << v4.error().detail;
    // The number passes through unchanged, without the lookup by ID that version 3 makes.
    EXPECT_EQ(v4->root.entries.at(0).binaries.at(0).ref, 1u);
}

// Text that is not UTF-8 reads as U+FFFD in every kind of value, so that the model holds only
// valid text.
TEST(Xml, InvalidUtf8ReadsAsReplacementCharacters) {
    // The protected value's bytes: "p", 0xFF, "w", masked with the inner stream's key stream.
    std::vector<std::uint8_t> secret = {'p', 0xFF, 'w'};
    auto hash = Botan::HashFunction::create_or_throw("SHA-512")->process(kInnerKey);
    auto cipher = Botan::StreamCipher::create_or_throw("ChaCha(20)");
    cipher->set_key(hash.data(), 32);
    cipher->set_iv(hash.data() + 32, 12);
    // Encrypts in place, so from here on the vector holds the masked bytes that go into the
    // document as base64.
    cipher->cipher1(secret.data(), secret.size());
    // Bad bytes are put into plain text, a key, a protected value and tags. The title's literal is
    // split after \x80 because the "b" that follows would extend the escape.
    const std::string xml = "<KeePassFile><Meta><DatabaseName>Caf\xE9</DatabaseName></Meta><Root><Group>"
                            "<Name>G\xC3</Name><Entry>"
                            "<String><Key>Title</Key><Value>a\x80" "b</Value></String>"
                            "<String><Key>K\xFE</Key><Value>v</Value></String>"
                            "<String><Key>Password</Key><Value Protected=\"True\">" +
                            Botan::base64_encode(secret) +
                            "</Value></String><Tags>x\xED\xA0\x80</Tags>"
                            "</Entry></Group></Root></KeePassFile>";
    auto db = read(xml);
    ASSERT_TRUE(db) << db.error().detail;
    const std::string r = "\xEF\xBF\xBD";
    EXPECT_EQ(db->meta.database_name, "Caf" + r);
    EXPECT_EQ(db->root.name, "G" + r);
    const Entry& e = db->root.entries.at(0);
    EXPECT_EQ(e.get("Title"), "a" + r + "b");
    EXPECT_EQ(e.strings.at(1).key, "K" + r);
    // The 0xFF comes to light only after unmasking, so the replacement has to happen on the
    // decrypted bytes. Here "p", 0xFF, "w" becomes "p", U+FFFD, "w".
    EXPECT_EQ(e.get("Password"), "p" + r + "w");
    // An encoded surrogate counts as three bad bytes and gives three replacements, the same as the
    // writer's cleaning gives, so a text does not change depending on which side repaired it.
    EXPECT_EQ(e.tags, "x" + r + r + r);
}

}  // namespace
}  // namespace kdbx
