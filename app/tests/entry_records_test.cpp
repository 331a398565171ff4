/*
 * Pins down how entry data is converted between the core's types and what the interface sends and
 * shows. Edited input passes through clean_entry_input. Details and past versions pass through
 * record builders that leave secrets out, and the results, like the group tree and the health
 * report, become JSON through json_text_of. `written` parses that JSON back so that tests can look
 * at single members. The tests share no fixture, and each builds its own input.
 */
#include "app/entry_records.h"
#include "core/icu_api.h"
#include "core/unicode.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(Conversions, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(core::trim_unicode("  work \t"), "work");
    EXPECT_EQ(core::trim_unicode("\xc2\xa0\xe3\x80\x80x y\xe2\x80\xa8"), "x y");  // NBSP, ideographic space, line sep.
    EXPECT_EQ(core::trim_unicode("\xe2\x80\x8bx"), "\xe2\x80\x8bx");               // zero-width space is not white space
    // A byte that is not valid UTF-8 neither stops the trimming nor gets replaced: the spaces on
    // both sides go and 0xFF stays.
    EXPECT_EQ(core::trim_unicode(" \xff "), "\xff");
    EXPECT_EQ(core::trim_unicode("   "), "");
}

// ASCII is answered without ICU; the answers must be ICU's.
TEST(Conversions, AsciiPropertiesAreIcus) {
    const core::IcuApi* icu = core::icu_api();
    // The loop calls through this pointer, so a missing ICU has to end the test here.
    ASSERT_NE(icu, nullptr);
    // The whole ASCII range is compared, control codes included. No ASCII character is a format
    // character (the first is U+00AD), so is_format_char has to be false throughout.
    for (char32_t c = 0; c < 0x80; ++c) {
        const auto u = static_cast<UChar32>(c);
        EXPECT_EQ(core::is_unicode_space(c), icu->has_binary_property(u, UCHAR_WHITE_SPACE) != 0) << static_cast<unsigned>(c);
        EXPECT_EQ(core::is_format_char(c), icu->char_type(u) == U_FORMAT_CHAR) << static_cast<unsigned>(c);
    }
}

// Title, URL, tags and custom field keys are trimmed. User name, password, notes and custom field
// values keep their spaces, because there a space can be part of the value: " pw " and "pw" are
// different passwords.
TEST(Conversions, CleansTheEditedEntry) {
    core::EntryInput in;
    in.title = "  Mail  ";
    in.url = " https://x ";
    in.username = " me ";
    in.password = " pw ";
    in.notes = " n ";
    // Tags are trimmed first and the empty ones dropped afterwards, so the all-space tag goes as
    // well and one of three is left.
    in.tags = {" work ", "", "   "};
    in.otp = kdbx::SecureString("   ");
    // A key that is blank after trimming drops the field along with its value. " PIN " becomes
    // "PIN" but keeps its value " 1234 " and its protect flag.
    in.custom_fields = {core::CustomField{"  ", "dropped", false}, core::CustomField{" PIN ", " 1234 ", true}};
    auto out = clean_entry_input(std::move(in));
    EXPECT_EQ(out.title, "Mail");
    EXPECT_EQ(out.url, "https://x");
    EXPECT_EQ(out.username, " me ");
    EXPECT_EQ(out.password.view(), " pw ");
    EXPECT_EQ(out.notes, " n ");
    EXPECT_EQ(out.tags, std::vector<std::string>{"work"});
    EXPECT_FALSE(out.otp.has_value());
    ASSERT_EQ(out.custom_fields.size(), 1u);
    EXPECT_EQ(out.custom_fields[0].key, "PIN");
    EXPECT_EQ(out.custom_fields[0].value.view(), " 1234 ");
    EXPECT_TRUE(out.custom_fields[0].protect);

    // Only an all-space one-time-code text counts as absent. Any other is kept exactly as typed,
    // outer spaces included.
    core::EntryInput spaced;
    spaced.otp = kdbx::SecureString(" otpauth://totp/x?secret=A ");
    EXPECT_EQ(clean_entry_input(std::move(spaced)).otp->view(), " otpauth://totp/x?secret=A ");
}

// The test is a case-sensitive prefix that includes the hyphen: "TimeOtp-" alone matches, while
// "TimeOtp" and "timeotp-Secret" are ordinary fields.
TEST(Conversions, HidesOtpAttributesAndProtectedValues) {
    EXPECT_TRUE(is_otp_attribute("TimeOtp-"));
    EXPECT_TRUE(is_otp_attribute("TimeOtp-Secret-Base32"));
    EXPECT_FALSE(is_otp_attribute("TimeOtp"));
    EXPECT_FALSE(is_otp_attribute("timeotp-Secret"));
    // A protected value is withheld even when it is empty, so an absent value means hidden and an
    // empty string means an open field with nothing in it.
    EXPECT_FALSE(field_detail("k", "", true).value.has_value());
    EXPECT_EQ(field_detail("k", "", false).value->view(), "");
}

// Halves go up: 42.5 gives 43.0, where rounding halves to even would give 42.0.
TEST(Conversions, RoundsBits) {
    EXPECT_EQ(round_bits(41.5), 42.0);
    EXPECT_EQ(round_bits(42.5), 43.0);
    EXPECT_EQ(round_bits(0.4), 0.0);
}

// A failed conversion is recorded by the EXPECT, and "null" is parsed in its place so that the
// parser still gets valid JSON.
OJson written(const auto& record) {
    auto text = json_text_of(record);
    EXPECT_TRUE(text.has_value());
    return OJson::parse(text.value_or("null"));
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST(CoreConversions, DetailHidesSecretsAndOtpAttributes) {
    core::EntryDetail d;
    d.summary.title = "Mail";
    d.password = "hunter22";
    // Two of the six fields start with "TimeOtp-" and are left out. The other four keep their
    // order, which is why "TimeOtp" is found at index 2 and "timeotp-x" at index 3.
    d.custom_fields = {core::CustomField{"PIN", "1234", true}, core::CustomField{"Plain", "", false},
                       core::CustomField{"TimeOtp-", "x", false}, core::CustomField{"TimeOtp-Period", "30", false},
                       core::CustomField{"TimeOtp", "shown", false}, core::CustomField{"timeotp-x", "shown", false}};
    d.attachments = {core::AttachmentInfo{"a.txt", 3}};
    d.history_count = 2;
    // The bits and the strength class are handed in by the caller. The record rounds the bits,
    // 41.5 to 42.0, and says only that a password exists, not what it is.
    const auto out = detail_record(std::move(d), 41.5, "Fair");
    EXPECT_TRUE(out.has_password);
    EXPECT_EQ(out.password_bits, 42.0);
    EXPECT_EQ(out.password_strength, "Fair");
    ASSERT_EQ(out.custom_fields.size(), 4u);
    EXPECT_EQ(out.custom_fields[0].key, "PIN");
    EXPECT_FALSE(out.custom_fields[0].value.has_value());
    EXPECT_EQ(out.custom_fields[1].value->view(), "");
    EXPECT_EQ(out.custom_fields[2].key, "TimeOtp");
    EXPECT_EQ(out.custom_fields[3].key, "timeotp-x");
    EXPECT_EQ(out.attachments[0].size, 3u);
    EXPECT_FALSE(out.expires.has_value());
    // A hidden value is written as an explicit null and its key stays, so a reader can still tell
    // that the field exists.
    EXPECT_EQ(written(out)["customFields"][0].dump(), R"({"key":"PIN","value":null,"protected":true})");

    core::EntryDetail empty;
    EXPECT_FALSE(detail_record(std::move(empty), 0.0, "VeryWeak").has_password);
}

// The group tree's totals count the entries at every depth below a group.
TEST(CoreConversions, GroupTreeCountsEveryDepth) {
    // A node's own count is the third value and its children come last. The totals add up from the
    // leaves: A1 is 4, A is 3 + 4 = 7, and the root is 2 + 7 + 0 = 9, while entryCount stays at
    // the root's own 2.
    core::GroupNode root{{}, "Root", 2, false, {}};
    core::GroupNode a{{}, "A", 3, false, {}};
    a.children.push_back(core::GroupNode{{}, "A1", 4, false, {}});
    root.children.push_back(std::move(a));
    root.children.push_back(core::GroupNode{{}, "Bin", 0, true, {}});
    const OJson out = written(root);
    EXPECT_EQ(out["entryCount"], 2u);
    EXPECT_EQ(out["totalCount"], 9u);
    EXPECT_EQ(out["children"][0]["totalCount"], 7u);
    EXPECT_EQ(out["children"][0]["children"][0]["totalCount"], 4u);
    EXPECT_EQ(out["children"][1]["totalCount"], 0u);
    EXPECT_EQ(out["children"][1]["isRecycleBin"], true);

    // Siblings at one level are summed too: 2 + 3 + 0 = 5. A group without children has its own
    // count as its total.
    core::GroupNode small{{}, "r", 2, false, {}};
    small.children.push_back(core::GroupNode{{}, "a", 3, false, {}});
    small.children.push_back(core::GroupNode{{}, "b", 0, false, {}});
    const OJson two = written(small);
    EXPECT_EQ(two["entryCount"], 2u);
    EXPECT_EQ(two["totalCount"], 5u);
    EXPECT_EQ(two["children"][0]["totalCount"], 3u);
}

TEST(CoreConversions, HistoryVersionKeepsItsTexts) {
    core::HistoryVersion v;
    // 86400 seconds is one day after the Unix epoch, hence 2 January 1970 in the expected text.
    v.modified = kdbx::Time{std::chrono::seconds(86400)};
    v.view.title = "T";
    v.view.username = "u";
    v.view.url = "w";
    v.view.password = "not shown";
    // Comparing the whole text shows that the password is not written and also fixes the order of
    // the members.
    EXPECT_EQ(json_text_of(history_record(v)).value(),
              R"({"modified":"1970-01-02T00:00:00Z","title":"T","username":"u","url":"w"})");
}

TEST(CoreConversions, HealthRowsNameTheirIssues) {
    core::HealthItem row;
    row.entry.title = "Old";
    row.issues = {core::HealthIssue::Weak, core::HealthIssue::Reused, core::HealthIssue::Old};
    row.strength = core::StrengthClass::Weak;
    row.bits = 32.5;
    row.reused_with = 2;
    core::HealthReport report;
    report.items.push_back(std::move(row));
    const OJson out = written(report)["items"];
    ASSERT_EQ(out.size(), 1u);
    // Issues keep the order they have in the report and are written in lower case, whereas the
    // strength class is capitalised.
    EXPECT_EQ(out[0]["issues"].dump(), R"(["weak","reused","old"])");
    EXPECT_EQ(out[0]["strength"], "Weak");
    // 32.5 is rounded up on writing, and the ".0" shows that the number stays a floating-point
    // one.
    EXPECT_EQ(out[0]["bits"].dump(), "33.0");
    EXPECT_EQ(out[0]["reusedWith"], 2u);
    EXPECT_EQ(out[0]["entry"]["title"], "Old");
}

}  // namespace
}  // namespace app
