/*
 * Checks the text that json_text_of and its writer JsonOut give for the reply records, against
 * literal JSON and against the generic OJson writer. Most tests go through text(), which reports a
 * failed write and hands back the reply, or parsed(), which reads that reply back when a single
 * key matters. Two tests drive JsonOut directly: values go in, and take() returns either the
 * finished text or an error. The sample from summary() must stay in step with kSummary, and the
 * time test changes the process's TZ for its own duration.
 */
#include "app/replies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace app {
namespace {

using namespace std::chrono;

// Leaves the bytes between the second and the last at their default, which the expected ids show
// as zeros.
kdbx::Uuid uuid_of(std::uint8_t first, std::uint8_t second) {
    kdbx::Uuid id;
    id.bytes[0] = first;
    id.bytes[1] = second;
    id.bytes[15] = 0x0f;
    return id;
}

// The sum starts from sys_days, a day count in UTC, so no local time enters the sample times.
kdbx::Time at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

// Writes a record and returns its text. The error is read only when the check fails, as the
// message after EXPECT_TRUE is evaluated only then. The test goes on after a failed write with an
// empty text, which then fails the caller's comparison as well.
template <class T>
std::string text(const T& record) {
    auto written = json_text_of(record);
    EXPECT_TRUE(written.has_value()) << written.error();
    return written.value_or("");
}

// Reads the written text back, so checks on one key still go through the real writer. A failed
// write arrives as an empty text, which is no JSON document, so parse rejects it.
template <class T>
OJson parsed(const T& record) {
    return OJson::parse(text(record));
}

core::EntrySummary summary() {
    core::EntrySummary s;
    s.id = uuid_of(0xAB, 0xCD);
    s.group_id = uuid_of(0x01, 0x02);
    s.group_path = {"Work", "Mail"};
    // The literal mixes a tab, quotes, a bare control byte and UTF-8. A space has to follow \x01,
    // since the letters after it are hex digits and would join the escape.
    s.title = "Tab\there \"quoted\" \x01 caf\xc3\xa9";
    s.username = "me";
    s.url = "https://example.org";
    s.tags = {"a", "b"};
    // The member is has_otp, but the reply key is hasTotp: the keys are part of the reply format
    // and do not follow the member names.
    s.has_otp = true;
    s.attachment_count = 2;
    s.modified = at(2024, 2, 29, 23, 5, 9);
    return s;
}

// The expected text for summary(), reused wherever an entry is nested in another record.
// Backslashes in the raw parts are literal characters of the JSON; the accented letter is spelled
// as bytes in an ordinary literal.
constexpr const char* kSummary =
    R"({"id":"abcd0000-0000-0000-0000-00000000000f","groupId":"01020000-0000-0000-0000-00000000000f",)"
    R"("groupPath":["Work","Mail"],"title":"Tab\there \"quoted\" \u0001 caf)"
    "\xc3\xa9"
    R"(","username":"me","url":"https://example.org","tags":["a","b"],"hasTotp":true,)"
    R"("attachmentCount":2,"modified":"2024-02-29T23:05:09Z","inRecycleBin":false})";

TEST(ReplyRecords, VaultStatusAndInfo) {
    VaultInfo info{"Home", "KDBX 3.1", "KDBX 4.1", true, "AES-KDF 60000", true, "AES-256", 3, 10, 1, 2, 4};
    EXPECT_EQ(text(VaultStatus{}), R"({"unlocked":false,"path":null,"info":null,"unsaved":false})");
    const VaultStatus open{true, "/v/a.kdbx", info, true};
    // Kept apart because the same object is expected, unchanged, as the info value inside the
    // status reply.
    const std::string info_text =
        R"({"name":"Home","format":"KDBX 3.1","savesAs":"KDBX 4.1","formatChangesOnSave":true,)"
        R"("kdf":"AES-KDF 60000","kdfWeak":true,"cipher":"AES-256","groups":3,"entries":10,)"
        R"("entriesInRecycleBin":1,"entriesWithTotp":2,"attachments":4})";
    EXPECT_EQ(text(open), R"({"unlocked":true,"path":"/v/a.kdbx","info":)" + info_text + R"(,"unsaved":true})");
    // The import reply sorts every object's keys.
    EXPECT_EQ(sorted_keys(text(open)),
              R"({"info":{"attachments":4,"cipher":"AES-256","entries":10,"entriesInRecycleBin":1,"entriesWithTotp":2,)"
              R"("format":"KDBX 3.1","formatChangesOnSave":true,"groups":3,"kdf":"AES-KDF 60000","kdfWeak":true,)"
              R"("name":"Home","savesAs":"KDBX 4.1"},"path":"/v/a.kdbx","unlocked":true,"unsaved":true})");
    VaultInfo unnamed = info;
    unnamed.name.reset();
    EXPECT_TRUE(parsed(unnamed)["name"].is_null());
}

TEST(ReplyRecords, EntryRecords) {
    EXPECT_EQ(text(summary()), kSummary);
    // The model's own id text is the one the replies write.
    EXPECT_EQ(summary().id.to_string(), "abcd0000-0000-0000-0000-00000000000f");
    // Parsing the text of an id gives back an equal id, so what a client receives in a reply can
    // name the same group again.
    EXPECT_EQ(kdbx::Uuid::parse(summary().group_id.to_string()), summary().group_id);
    core::EntrySummary bare;
    EXPECT_TRUE(parsed(bare)["modified"].is_null());
    EXPECT_EQ(parsed(bare)["groupPath"].dump(), "[]");

    EntryDetail d;
    d.summary = summary();
    d.has_password = true;
    d.password_bits = 42.0;
    d.password_strength = "Fair";
    d.notes = "n";
    // An absent value and an empty one must stay apart: null for the first field, "" for the
    // second.
    d.custom_fields = {FieldDetail{"Secret", std::nullopt, true}, FieldDetail{"Plain", kdbx::SecureString(""), false}};
    d.attachments = {core::AttachmentInfo{"a.txt", 12}};
    d.history_count = 3;
    // Only the creation time is set, so the same text shows a written time and a null one for
    // expires.
    d.created = at(1999, 12, 31, 0, 0, 0);
    EXPECT_EQ(text(d),
              std::string(R"({"summary":)") + kSummary +
                  R"(,"hasPassword":true,"passwordBits":42.0,"passwordStrength":"Fair","notes":"n",)"
                  R"("customFields":[{"key":"Secret","value":null,"protected":true},)"
                  R"({"key":"Plain","value":"","protected":false}],"attachments":[{"name":"a.txt","size":12}],)"
                  R"("historyCount":3,"created":"1999-12-31T00:00:00Z","expires":null})");

    EntryEdit e;
    e.title = "t";
    e.password = "pw";
    e.tags = {"x"};
    e.custom_fields.push_back(core::CustomField{"Secret", "s", true});
    EXPECT_EQ(text(e),
              R"({"title":"t","username":"","password":"pw","url":"","notes":"","tags":["x"],"otp":null,)"
              R"("customFields":[{"key":"Secret","value":"s","protected":true}]})");

    EXPECT_EQ(text(HistoryItem{at(2020, 1, 2, 3, 4, 5), "t", "u", "w"}),
              R"({"modified":"2020-01-02T03:04:05Z","title":"t","username":"u","url":"w"})");
    EXPECT_EQ(text(TotpCode{"012345", 17, 30}), R"({"code":"012345","remaining":17,"period":30})");
}

TEST(ReplyRecords, GroupTree) {
    // The node is given only its own count, yet the text has a totalCount. The total is worked out
    // over the tree: 1 entry in the root plus 2 in the child make 3, while the childless child
    // gets 2. Entries in the recycle bin count too.
    core::GroupNode root{uuid_of(0xAB, 0xCD), "Root", 1, false, {}};
    root.children.push_back(core::GroupNode{uuid_of(0, 1), "Recycle Bin", 2, true, {}});
    EXPECT_EQ(text(root),
              R"({"id":"abcd0000-0000-0000-0000-00000000000f","name":"Root","entryCount":1,"totalCount":3,)"
              R"("isRecycleBin":false,"children":[{"id":"00010000-0000-0000-0000-00000000000f","name":"Recycle Bin",)"
              R"("entryCount":2,"totalCount":2,"isRecycleBin":true,"children":[]}]})");
}

TEST(ReplyRecords, ReportsAndCounts) {
    // Seven different counts in a row, so members written under each other's keys cannot go
    // unnoticed.
    MergeReport m{true, 1, 2, 3, 4, 5, 6, 7, std::nullopt};
    EXPECT_EQ(text(m),
              R"({"merged":true,"created":1,"updated":2,"moved":3,"deleted":4,"groups":5,"entries":6,)"
              R"("attachments":7,"format":null})");
    m.format = "Bitwarden";
    EXPECT_EQ(sorted_keys(text(m)),
              R"({"attachments":7,"created":1,"deleted":4,"entries":6,"format":"Bitwarden","groups":5,)"
              R"("merged":true,"moved":3,"updated":2})");

    OtpCandidate c{0, "GitHub", "me", true, uuid_of(0xAB, 0xCD), false, {}};
    // The candidate's text is used alone and then inside a scan report, which shows that nesting
    // does not change how it is written.
    const std::string candidate =
        R"({"key":0,"issuer":"GitHub","name":"me","supported":true,)"
        R"("suggested":"abcd0000-0000-0000-0000-00000000000f","already":false,"candidates":[]})";
    EXPECT_EQ(text(c), candidate);
    EXPECT_EQ(text(OtpScanReport{1, std::nullopt, {c}}), R"({"added":1,"batch":null,"items":[)" + candidate + "]}");
    EXPECT_EQ(text(OtpScanReport{0, std::array<std::uint32_t, 2>{2, 3}, {}}),
              R"({"added":0,"batch":[2,3],"items":[]})");
    EXPECT_EQ(text(OtpApplyReport{1, 2, 3}), R"({"linked":1,"created":2,"skipped":3})");

    core::HealthReport h;
    h.total = 4;
    h.weak = 1;
    h.empty = 1;
    h.score = 50;
    // Issues and strength are enums here, and the writer turns them into different styles of text:
    // issues in lower case, as in "weak", and the strength class capitalised, as in "Weak".
    h.items.push_back(core::HealthItem{summary(), {core::HealthIssue::Weak, core::HealthIssue::Old},
                                       core::StrengthClass::Weak, 30.0, 0});
    EXPECT_EQ(text(h), std::string(R"({"total":4,"weak":1,"reused":0,"old":0,"expired":0,"empty":1,"score":50,)") +
                                     R"("items":[{"entry":)" + kSummary +
                                     R"(,"issues":["weak","old"],"strength":"Weak","bits":30.0,"reusedWith":0}]})");
}

TEST(ReplyRecords, GeneratorStrengthAndBits) {
    EXPECT_EQ(text(GeneratedPassword{"a-b", 0.0, "VeryWeak"}), R"({"value":"a-b","bits":0.0,"strength":"VeryWeak"})");
    EXPECT_EQ(strength_reply(42.0, "Fair").dump(), R"([42.0,"Fair"])");
    // Infinity and NaN have no JSON form. They turn into null instead of failing the reply, and
    // the label keeps its place in the array.
    EXPECT_EQ(strength_reply(std::numeric_limits<double>::infinity(), "VeryStrong").dump(), R"([null,"VeryStrong"])");
    EXPECT_EQ(strength_reply(std::numeric_limits<double>::quiet_NaN(), "VeryWeak").dump(), R"([null,"VeryWeak"])");
}

TEST(ReplyRecords, BridgeAndQuickUnlock) {
    EXPECT_EQ(text(QuickUnlockInfo{}), R"({"supported":false,"path":null})");
    BridgeInfo b{{BridgeBrowser{"Firefox", true}},
                 {ClientInfo{"c1", "Ext", "2025-01-02 03:04", std::nullopt}, ClientInfo{"c2", "X", "t", "u"}},
                 "abcdefghijklmnopabcdefghijklmnop",
                 false};
    EXPECT_EQ(text(b),
              R"({"browsers":[{"browser":"Firefox","linked":true}],"clients":[{"id":"c1","name":"Ext",)"
              R"("created":"2025-01-02 03:04","lastUsed":null},{"id":"c2","name":"X","created":"t","lastUsed":"u"}],)"
              R"("chromeExtensionId":"abcdefghijklmnopabcdefghijklmnop","supported":false})");
    EXPECT_EQ(text(PendingPairingInfo{"c", "n", "123456"}), R"({"clientId":"c","name":"n","code":"123456"})");
}

// The writer's text is the generic writer's, byte for byte, strings and numbers alike.
TEST(ReplyRecords, WriterMatchesTheGenericWriter) {
    // Chosen to reach different paths through the escaping. The fourth text is given its length of
    // 10 because it starts with a zero byte, which would otherwise end it at once. The literals
    // split after an escape keep the following digits or letters from joining it. The longest
    // UTF-8 sequence here is U+10FFFF, the highest code point there is.
    const std::string texts[] = {"",
                                 "plain",
                                 "\"quoted\" back\\slash /",
                                 std::string("\x00\x01\x08\x09\x0a\x0b\x0c\x0d\x1f\x7f", 10),
                                 "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91 \xef\xbf\xbf \xf4\x8f\xbf\xbf",
                                 // Long runs, with the bytes that need a look at every place of a word.
                                 "0123456789abcdef0123456\"89abcdef012345\\789abcdef\x1f" "12345678\xc3\xa9" "abcdef01234567\n",
                                 // The last bytes of a text, fewer than eight, are looked at as one word.
                                 "abc\"", "1234567\\", "123456789\n", "\"23456789abc", "abcdefghi\xc3\xa9", "\xc3\xa9" "abcdefgh"};
    for (const auto& s : texts) {
        JsonOut out;
        out.string(s);
        EXPECT_EQ(out.take().value(), OJson(s).dump()) << s;
    }
    // Covers whole numbers, fractions, sizes where the notation may change, and negative zero.
    // -0.0 compares equal to 0.0, so a shortcut that tests for zero with == would lose the sign.
    const double numbers[] = {0.0, 42.0, 1.0, 123456789012345.0, 1e15, 1e20, 41.5, 0.1, -0.0, -3.0};
    for (const double d : numbers) {
        JsonOut out;
        out.number(d);
        EXPECT_EQ(out.take().value(), OJson(d).dump()) << d;
    }
    JsonOut special;
    special.begin_array();
    special.number(std::numeric_limits<double>::infinity());
    special.number(std::numeric_limits<double>::quiet_NaN());
    // The largest 64-bit value has to be written as an integer: passed through a double it would
    // round to 18446744073709551616.
    special.number(std::numeric_limits<std::uint64_t>::max());
    special.end_array();
    EXPECT_EQ(special.take().value(), "[null,null,18446744073709551615]");
}

// Malformed UTF-8 fails the reply with the generic writer's message; the first failure counts.
TEST(ReplyRecords, WriterRefusesMalformedUtf8) {
    // One text for each way to be malformed: a byte that UTF-8 does not use, overlong forms of two
    // and three bytes, a surrogate, a value above U+10FFFF, and sequences cut off after one byte
    // and after two.
    const std::string bad[] = {"a\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\xc3", "\xe2\x82"};
    for (const auto& s : bad) {
        JsonOut out;
        out.begin_array();
        out.string(s);
        // A second bad string after the first: the error must still be the one for s, so a later
        // failure may not replace it.
        out.string("\xfe");
        out.end_array();
        const auto written = out.take();
        // Stops here if the write succeeded, because the next check reads the error, which is
        // there only after a failure.
        ASSERT_FALSE(written.has_value()) << s;
        // The generic writer gets s alone, without the array, so the message has to describe the
        // place within the string and not within the whole reply.
        EXPECT_EQ(written.error(), dump_compact(OJson(s)).error()) << s;
    }
    core::EntrySummary s = summary();
    // One bad byte in a single member is enough to fail the whole record; no partial text is
    // handed out.
    s.username = "\xff";
    EXPECT_FALSE(json_text_of(s).has_value());
}

TEST(ReplyRecords, TimesAreUtcTextWithoutZoneConversion) {
    // With a zone 14 hours ahead of UTC, any local conversion would change both the hour and the
    // date of the first time below.
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();
    EXPECT_EQ(time_text(at(2025, 6, 30, 23, 59, 59)), "2025-06-30T23:59:59Z");
    EXPECT_EQ(time_text(at(1, 1, 1, 0, 0, 0)), "0001-01-01T00:00:00Z");
    // The reply writer's own formatting gives the same text, and keeps years beyond four digits.
    for (const auto t : {at(2025, 6, 30, 23, 59, 59), at(1, 1, 1, 0, 0, 0), at(9999, 12, 31, 23, 59, 59),
                         at(12345, 1, 2, 3, 4, 5), kdbx::Time{}}) {
        // Wrapped in an optional so that the record writer formats the time itself; its text is
        // that of time_text with JSON quotes around it.
        EXPECT_EQ(text(std::optional<kdbx::Time>(t)), "\"" + time_text(t) + "\"");
    }
    // The variable and the C library's zone data outlast the test, so both are reset for whatever
    // runs next in this process.
    unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace app
