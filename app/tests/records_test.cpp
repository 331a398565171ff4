/*
 * Pins the exact JSON text that to_json, strength_reply and time_text produce for the reply
 * records. Small helpers build fixed ids, times and one sample entry; the tests dump whole records
 * and compare them with literal text, so a renamed key, a changed key order or a different number
 * form fails. summary() and kSummary are two halves of one sample and have to change together,
 * since the entry and health tests embed both. The tests share no state apart from the process's
 * TZ variable, which the last one sets and removes again.
 */
#include "app/records.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace app {
namespace {

using namespace std::chrono;

// Sets the first two bytes and the last one, so the text form can be checked at both ends:
// uuid_of(0xAB, 0xCD) is written as abcd0000-0000-0000-0000-00000000000f. The final 0x0f also
// shows that a byte below 0x10 keeps its leading zero.
kdbx::Uuid uuid_of(std::uint8_t first, std::uint8_t second) {
    kdbx::Uuid id;
    id.bytes[0] = first;
    id.bytes[1] = second;
    id.bytes[15] = 0x0f;
    return id;
}

// Builds the time from calendar fields through sys_days, which counts in UTC, so the result does
// not depend on the zone of the machine.
kdbx::Time at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

EntrySummary summary() {
    EntrySummary s;
    s.id = uuid_of(0xAB, 0xCD);
    s.group_id = uuid_of(0x01, 0x02);
    s.group_path = {"Work", "Mail"};
    // Holds one case of each escaping rule: a short escape, quotes, a control byte with no short
    // form, and a two-byte UTF-8 character that stays as it is. The space after \x01 ends that
    // escape; without it the letters c, a and f would be read as more hex digits.
    s.title = "Tab\there \"quoted\" \x01 caf\xc3\xa9";
    s.username = "me";
    s.url = "https://example.org";
    s.tags = {"a", "b"};
    s.has_totp = true;
    s.attachment_count = 2;
    // A leap day with one-digit month, minute and second, so that calendar arithmetic and zero
    // padding both show in the text.
    s.modified = at(2024, 2, 29, 23, 5, 9);
    return s;
}

// Raw literals keep the backslashes as JSON writes them, while the two bytes of the accented
// letter need an ordinary literal in between. inRecycleBin is false by default, as summary() does
// not set it.
constexpr const char* kSummary =
    R"({"id":"abcd0000-0000-0000-0000-00000000000f","groupId":"01020000-0000-0000-0000-00000000000f",)"
    R"("groupPath":["Work","Mail"],"title":"Tab\there \"quoted\" \u0001 caf)"
    "\xc3\xa9"
    R"(","username":"me","url":"https://example.org","tags":["a","b"],"hasTotp":true,)"
    R"("attachmentCount":2,"modified":"2024-02-29T23:05:09Z","inRecycleBin":false})";

TEST(ReplyRecords, VaultStatusAndInfo) {
    VaultInfo info{"Home", "KDBX 3.1", "KDBX 4.1", true, "AES-KDF 60000", true, "AES-256", 3, 10, 1, 2, 4};
    // Absent values are written as null and their keys stay in place, so a reader finds the same
    // four keys whether a vault is open or not.
    EXPECT_EQ(to_json(VaultStatus{}).dump(), R"({"unlocked":false,"path":null,"info":null,"unsaved":false})");
    const VaultStatus open{true, "/v/a.kdbx", info, true};
    const std::string info_text =
        R"({"name":"Home","format":"KDBX 3.1","savesAs":"KDBX 4.1","formatChangesOnSave":true,)"
        R"("kdf":"AES-KDF 60000","kdfWeak":true,"cipher":"AES-256","groups":3,"entries":10,)"
        R"("entriesInRecycleBin":1,"entriesWithTotp":2,"attachments":4})";
    EXPECT_EQ(to_json(open).dump(), R"({"unlocked":true,"path":"/v/a.kdbx","info":)" + info_text + R"(,"unsaved":true})");
    // The import reply sorts every object's keys.
    EXPECT_EQ(sorted_keys(to_json(open)).dump(),
              R"({"info":{"attachments":4,"cipher":"AES-256","entries":10,"entriesInRecycleBin":1,"entriesWithTotp":2,)"
              R"("format":"KDBX 3.1","formatChangesOnSave":true,"groups":3,"kdf":"AES-KDF 60000","kdfWeak":true,)"
              R"("name":"Home","savesAs":"KDBX 4.1"},"path":"/v/a.kdbx","unlocked":true,"unsaved":true})");
    // Works on a copy with the name taken out, to show that a missing name becomes null and not an
    // empty string.
    VaultInfo unnamed = info;
    unnamed.name.reset();
    EXPECT_TRUE(to_json(unnamed)["name"].is_null());
}

TEST(ReplyRecords, EntryRecords) {
    EXPECT_EQ(to_json(summary()).dump(), kSummary);
    // A default entry separates the two kinds of nothing: a time that is not set is null, while an
    // empty path is an empty array.
    EntrySummary bare;
    EXPECT_TRUE(to_json(bare)["modified"].is_null());
    EXPECT_EQ(to_json(bare)["groupPath"].dump(), "[]");

    EntryDetail d;
    d.summary = summary();
    d.has_password = true;
    d.password_bits = 42.0;
    d.password_strength = "Fair";
    d.notes = "n";
    // The first field has no value and gives null; the second has an empty value and gives "". The
    // difference tells a withheld value from one that is really empty.
    d.custom_fields = {FieldDetail{"Secret", std::nullopt, true}, FieldDetail{"Plain", kdbx::SecureString(""), false}};
    d.attachments = {AttachmentInfo{"a.txt", 12}};
    d.history_count = 3;
    d.created = at(1999, 12, 31, 0, 0, 0);
    EXPECT_EQ(to_json(d).dump(),
              std::string(R"({"summary":)") + kSummary +
                  R"(,"hasPassword":true,"passwordBits":42.0,"passwordStrength":"Fair","notes":"n",)"
                  R"("customFields":[{"key":"Secret","value":null,"protected":true},)"
                  R"({"key":"Plain","value":"","protected":false}],"attachments":[{"name":"a.txt","size":12}],)"
                  R"("historyCount":3,"created":"1999-12-31T00:00:00Z","expires":null})");

    // Only some members are set, so the expected text also fixes the defaults: empty strings for
    // plain texts, but null for otp.
    EntryEdit e;
    e.title = "t";
    e.password = "pw";
    e.tags = {"x"};
    e.custom_fields.push_back(FieldInputDto{"Secret", "s", true});
    EXPECT_EQ(to_json(e).dump(),
              R"({"title":"t","username":"","password":"pw","url":"","notes":"","tags":["x"],"otp":null,)"
              R"("customFields":[{"key":"Secret","value":"s","protected":true}]})");

    EXPECT_EQ(to_json(HistoryItem{at(2020, 1, 2, 3, 4, 5), "t", "u", "w"}).dump(),
              R"({"modified":"2020-01-02T03:04:05Z","title":"t","username":"u","url":"w"})");
    // The code is a string because a number would lose the leading zero of 012345.
    EXPECT_EQ(to_json(TotpCode{"012345", 17, 30}).dump(), R"({"code":"012345","remaining":17,"period":30})");
}

TEST(ReplyRecords, GroupTree) {
    // The total is handed in as the fourth value here: 3 is the root's own 1 entry plus the 2 of
    // the child added next.
    GroupNode root{uuid_of(0xAB, 0xCD), "Root", 1, 3, false, {}};
    root.children.push_back(GroupNode{uuid_of(0, 1), "Recycle Bin", 2, 2, true, {}});
    EXPECT_EQ(to_json(root).dump(),
              R"({"id":"abcd0000-0000-0000-0000-00000000000f","name":"Root","entryCount":1,"totalCount":3,)"
              R"("isRecycleBin":false,"children":[{"id":"00010000-0000-0000-0000-00000000000f","name":"Recycle Bin",)"
              R"("entryCount":2,"totalCount":2,"isRecycleBin":true,"children":[]}]})");
}

TEST(ReplyRecords, ReportsAndCounts) {
    // The counts run from 1 to 7, all different, so two swapped members would show up in the text.
    MergeReport m{true, 1, 2, 3, 4, 5, 6, 7, std::nullopt};
    EXPECT_EQ(to_json(m).dump(),
              R"({"merged":true,"created":1,"updated":2,"moved":3,"deleted":4,"groups":5,"entries":6,)"
              R"("attachments":7,"format":null})");
    m.format = "Bitwarden";
    EXPECT_EQ(sorted_keys(to_json(m)).dump(),
              R"({"attachments":7,"created":1,"deleted":4,"entries":6,"format":"Bitwarden","groups":5,)"
              R"("merged":true,"moved":3,"updated":2})");

    OtpCandidate c{0, "GitHub", "me", true, uuid_of(0xAB, 0xCD), false, {}};
    const std::string candidate =
        R"({"key":0,"issuer":"GitHub","name":"me","supported":true,)"
        R"("suggested":"abcd0000-0000-0000-0000-00000000000f","already":false,"candidates":[]})";
    EXPECT_EQ(to_json(c).dump(), candidate);
    EXPECT_EQ(to_json(OtpScanReport{1, std::nullopt, {c}}).dump(), R"({"added":1,"batch":null,"items":[)" + candidate + "]}");
    EXPECT_EQ(to_json(OtpScanReport{0, std::array<std::uint32_t, 2>{2, 3}, {}}).dump(),
              R"({"added":0,"batch":[2,3],"items":[]})");
    EXPECT_EQ(to_json(OtpApplyReport{1, 2, 3}).dump(), R"({"linked":1,"created":2,"skipped":3})");

    // Total, weak, empty and score are the nonzero values, in the order of the record's members;
    // the item is added afterwards and brings the shared sample entry with it.
    HealthReport h{4, 1, 0, 0, 0, 1, 50, {}};
    h.items.push_back(HealthItem{summary(), {"weak", "old"}, "Weak", 30.0, 0});
    EXPECT_EQ(to_json(h).dump(), std::string(R"({"total":4,"weak":1,"reused":0,"old":0,"expired":0,"empty":1,"score":50,)") +
                                     R"("items":[{"entry":)" + kSummary +
                                     R"(,"issues":["weak","old"],"strength":"Weak","bits":30.0,"reusedWith":0}]})");
}

TEST(ReplyRecords, GeneratorStrengthAndBits) {
    EXPECT_EQ(to_json(GeneratedPassword{"a-b", 0.0, "VeryWeak"}).dump(), R"({"value":"a-b","bits":0.0,"strength":"VeryWeak"})");
    EXPECT_EQ(strength_reply(42.0, "Fair").dump(), R"([42.0,"Fair"])");
    // JSON has no form for infinity or NaN, so the bits become null, while the array keeps two
    // places and the label stays second.
    EXPECT_EQ(strength_reply(std::numeric_limits<double>::infinity(), "VeryStrong").dump(), R"([null,"VeryStrong"])");
    EXPECT_EQ(strength_reply(std::numeric_limits<double>::quiet_NaN(), "VeryWeak").dump(), R"([null,"VeryWeak"])");
}

TEST(ReplyRecords, BridgeAndQuickUnlock) {
    EXPECT_EQ(to_json(QuickUnlockInfo{}).dump(), R"({"supported":false,"path":null})");
    // One client has no last use and the other has one, which covers both null and text for
    // lastUsed.
    BridgeInfo b{{BridgeBrowser{"Firefox", true}},
                 {ClientInfo{"c1", "Ext", "2025-01-02 03:04", std::nullopt}, ClientInfo{"c2", "X", "t", "u"}},
                 "abcdefghijklmnopabcdefghijklmnop",
                 false};
    EXPECT_EQ(to_json(b).dump(),
              R"({"browsers":[{"browser":"Firefox","linked":true}],"clients":[{"id":"c1","name":"Ext",)"
              R"("created":"2025-01-02 03:04","lastUsed":null},{"id":"c2","name":"X","created":"t","lastUsed":"u"}],)"
              R"("chromeExtensionId":"abcdefghijklmnopabcdefghijklmnop","supported":false})");
    EXPECT_EQ(to_json(PendingPairingInfo{"c", "n", "123456"}).dump(), R"({"clientId":"c","name":"n","code":"123456"})");
}

TEST(ReplyRecords, TimesAreUtcTextWithoutZoneConversion) {
    // This zone is 14 hours ahead of UTC, so a conversion to local time would turn 23:59:59 on 30
    // June into 13:59:59 on 1 July. tzset makes the C library take up the new value.
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();
    EXPECT_EQ(time_text(at(2025, 6, 30, 23, 59, 59)), "2025-06-30T23:59:59Z");
    EXPECT_EQ(time_text(at(1, 1, 1, 0, 0, 0)), "0001-01-01T00:00:00Z");
    // TZ belongs to the whole process, so it is removed for the tests that run later. The checks
    // above are EXPECTs, so a failed one still gets here.
    unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace app
