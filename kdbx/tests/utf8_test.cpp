/*
 * Runs a table of byte strings, well-formed and damaged, through the counting, validating,
 * repairing and decoding functions and demands that they agree. Each row holds one input with its
 * expected results, and a single loop checks them all. A function that divided damaged input
 * differently from the others would fail on that row.
 */
#include "kdbx/secure_string.h"
#include "kdbx/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kdbx {
namespace {

// Each maximal ill-formed subsequence (a lead byte and the continuation bytes that may follow
// it) reads as one U+FFFD; a literal U+FFFD in the text is valid.
TEST(Utf8, IllFormedSubsequencesReadAsOneReplacementEach) {
    struct Case {
        const char* name;
        // A std::string rather than a C string, so the row that begins with a NUL byte keeps all
        // its 20 bytes, given by an explicit length.
        std::string text;
        // Code points after repair: E0 80 80 gives 3, as 80 may not follow E0, while F0 9F 94 and
        // a parenthesis give 2.
        std::size_t count;
        // Byte offset of the lead byte, not of the break: "ab" followed by E2 82 gives 2.
        std::size_t first_invalid;
        std::string lossy;
    };
    const std::size_t npos = std::string::npos;
    const std::string r = std::string(kReplacementCharacter);
    const Case cases[] = {
        {"ascii", "abc", 3, npos, "abc"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91", 3, npos, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91"},
        {"first and last scalar values of each size", std::string("\0\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 20), 8, npos,
         std::string("\0\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", 20)},
        {"literal U+FFFD", "a" + r, 2, npos, "a" + r},
        {"stray continuation", "a\x80" "b", 3, 1, "a" + r + "b"},
        {"truncated at the end", "ab\xE2\x82", 3, 2, "ab" + r},
        {"truncated four-byte form, then ascii", "\xF0\x9F\x94(", 2, 0, r + "("},
        {"two truncated forms", "\xE2\x82\xE2\x82" "b", 3, 0, r + r + "b"},
        {"lead then ascii", "\xE2(b", 3, 0, r + "(b"},
        {"overlong", "\xC0\x80", 2, 0, r + r},
        {"overlong three-byte form", "\xE0\x80\x80", 3, 0, r + r + r},
        {"surrogate", "\xED\xA0\x80", 3, 0, r + r + r},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 4, 0, r + r + r + r},
        {"byte FF", "x\xFF", 2, 1, "x" + r},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_count(c.text), c.count) << c.name;
        EXPECT_EQ(first_invalid_utf8(c.text), c.first_invalid) << c.name;
        EXPECT_EQ(utf8_lossy(c.text), c.lossy) << c.name;
        SecureString secret;
        utf8_lossy_append(secret, c.text);
        EXPECT_EQ(secret.view(), c.lossy) << c.name;
        // Repaired text must itself be valid, so repairing twice changes nothing more.
        EXPECT_EQ(first_invalid_utf8(c.lossy), npos) << c.name;
        // Decoding and encoding again gives the repaired text.
        std::string again;
        for (char32_t cp : utf8_code_points<std::vector<char32_t>>(c.text)) append_utf8(again, cp);
        EXPECT_EQ(again, c.lossy) << c.name;
    }
}

}  // namespace
}  // namespace kdbx
