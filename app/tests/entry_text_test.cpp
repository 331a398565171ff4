/*
 * Checks the text rules for recovery codes, stored one to a line, and for naming attachments.
 * recovery_index reads a line index from text, and the same numbering of non-blank lines serves
 * recovery_code, which reads one code, and recovery_marked, which returns the whole value with one
 * line's check mark set or removed. The tests run through tables in which an empty optional stands
 * for a refusal.
 */
#include "app/entry_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace app {
namespace {

// One leading plus and leading zeros are accepted; spaces, a minus sign and exponents are not. The
// largest 64-bit value still passes, and one more is refused instead of wrapping round to 0.
TEST(RecoveryCodes, IndexIsAPlainUnsignedNumber) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> index;
    } cases[] = {
        {"0", 0}, {"+2", 2}, {"007", 7}, {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
        {"-1", std::nullopt}, {"1 ", std::nullopt}, {" 1", std::nullopt}, {"++1", std::nullopt},
        {"1e3", std::nullopt}, {"\xd9\xa1", std::nullopt},  // an Arabic-Indic digit
    };
    for (const auto& c : cases) EXPECT_EQ(recovery_index(c.text), c.index) << c.text;
}

TEST(RecoveryCodes, NumberingSkipsBlankLinesAndReadsWithoutTheMark) {
    // BBB stands on the fourth line but has index 1, because the empty line and the one with only
    // a space and a tab take no number. Both of its marks are removed on reading.
    const std::string value = " AAA \r\n\n \t\n\xe2\x9c\x93 \xe2\x9c\x93 BBB\nCCC\n";
    const struct {
        std::uint64_t index;
        std::optional<std::string> code;
    } cases[] = {{0, "AAA"}, {1, "BBB"}, {2, "CCC"}, {3, std::nullopt}};
    for (const auto& c : cases) {
        const auto code = recovery_code(value, c.index);
        ASSERT_EQ(code.has_value(), c.code.has_value()) << c.index;
        if (code) {
            EXPECT_EQ(code->view(), *c.code);
        }
    }
    EXPECT_FALSE(recovery_code("", 0));
    // The literal is in two parts because a hex escape runs on through every hex digit, so a "c"
    // directly after \x93 would be taken into it.
    EXPECT_EQ(recovery_code("\xe2\x9c\x93" "cccc", 0)->view(), "\xe2\x9c\x93" "cccc");
}

// The index again skips blank lines: in the first case index 2 is CCC, on the fourth line. Only
// the chosen line is trimmed and rewritten. Carriage returns are dropped from the others, and an
// index past the last code gives no result.
TEST(RecoveryCodes, MarkingRewritesOneLineAndNormalisesLineEnds) {
    const std::string check = "\xe2\x9c\x93 ";
    const struct {
        std::string value;
        std::uint64_t index;
        bool used;
        std::optional<std::string> result;
    } cases[] = {
        {"AAA\n\n" + check + "BBB\nCCC", 2, true, "AAA\n\n" + check + "BBB\n" + check + "CCC"},
        {"AAA\n\n" + check + "BBB\nCCC", 1, false, "AAA\n\nBBB\nCCC"},
        {check + check + "AAA", 0, true, check + "AAA"},          // a single mark
        {"AAA\nBBB\n", 0, true, check + "AAA\nBBB"},               // the final line feed goes
        {"AAA\r\n  BBB  \r\n", 0, true, check + "AAA\n  BBB  "},   // other lines stay as they were
        {"AAA\n \nBBB", 1, true, "AAA\n \n" + check + "BBB"},      // blank lines are kept
        {"AAA\nBBB\nCCC\nDDD", 4, true, std::nullopt},
        {"", 0, true, std::nullopt},
        // Used means the check mark and a space, as the interface reads it: without the space
        // the mark belongs to the code.
        {"\xe2\x9c\x93" "cccc", 0, true, check + "\xe2\x9c\x93" "cccc"},
        {"\xe2\x9c\x93" "cccc", 0, false, "\xe2\x9c\x93" "cccc"},
    };
    for (const auto& c : cases) {
        const auto marked = recovery_marked(c.value, c.index, c.used);
        // Stops before a missing result could be dereferenced below.
        ASSERT_EQ(marked.has_value(), c.result.has_value()) << c.value;
        if (marked) {
            EXPECT_EQ(marked->view(), *c.result) << c.value;
        }
    }
}

// The number goes before the last dot, starts at 2 and rises to the first free name: with "report
// (2).pdf" also taken, the result is "report (3).pdf". Names are compared case-sensitively. A
// leading dot counts as the start of the extension, so ".env" gets its number in front.
TEST(AttachmentNames, NumberedFromTheFilesOwnName) {
    const struct {
        const char* name;
        std::vector<std::string> taken;
        const char* result;
    } cases[] = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {"report.pdf", "report (2).pdf"}, "report (3).pdf"},
        {"Report.pdf", {"report.pdf"}, "Report.pdf"},
        {"notes", {"notes"}, "notes (2)"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
        {".env", {".env"}, " (2).env"},
        {"a.", {"a."}, "a (2)."},
        {"x", {"x", "x (2)", "x (3)"}, "x (4)"},
    };
    for (const auto& c : cases) EXPECT_EQ(unique_attachment_name(c.name, c.taken), c.result) << c.name;
}

}  // namespace
}  // namespace app
