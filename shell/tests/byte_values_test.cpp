#include "shell/byte_values.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(ByteValues, RoundTripAndRefusals) {
    for (const std::string& text : {std::string(), std::string("{\"ok\":\"p\\u00e9\"}"), std::string("\0\x7f\x80\xff", 4),
                                   std::string(300, 'x')}) {
        const auto list = values_from_bytes(text);
        ASSERT_EQ(list.back(), '\0');
        const std::string_view json(list.data(), list.size() - 1);
        EXPECT_EQ(bytes_from_values(json), text) << json;
    }
    EXPECT_EQ(std::string_view(values_from_bytes("A\n\xff").data()), "[65,10,255]");
    EXPECT_EQ(bytes_from_values("[0,9,10,99,100,255]"), std::string("\0\x09\x0a\x63\x64\xff", 6));
    for (const char* bad : {"", "[", "]", "[,]", "[1,]", "[,1]", "[256]", "[1000]", "[01]", "[-1]", "[1.5]", "[1 ,2]",
                            "[\"a\"]", "1,2", "[[1]]", "[1e2]"}) {
        EXPECT_FALSE(bytes_from_values(bad)) << bad;
    }
}

// The pieces join to the text, none is empty, and each ends before a character's first byte.
TEST(ByteValues, ReplyPiecesEndBetweenCharacters) {
    struct Case {
        std::string text;
        std::size_t piece, max, pieces;
    };
    const std::string two = "\xc3\xa9", three = "\xe2\x82\xac", four = "\xf0\x9d\x84\x9e";
    std::string mixed;
    for (int k = 0; k < 500; ++k) mixed += "a" + two + three + four;
    const Case cases[] = {
        {"", 4, 8, 1},
        {"short", 4, 8, 1},         // shorter than two pieces
        {std::string(8, 'x'), 4, 8, 2},
        {std::string(100, 'x'), 4, 8, 8},  // at most `max` pieces
        {std::string(9, 'x'), 0, 8, 8},    // a zero piece size is read as one byte
        {[&] { std::string t; for (int k = 0; k < 100; ++k) t += four; return t; }(), 7, 8, 8},
        {mixed, 97, 8, 8},
        {mixed, 1001, 3, 3},
        {three + three, 1, 6, 2},  // every piece a whole character, none empty
    };
    for (const auto& c : cases) {
        const auto ends = reply_piece_ends(c.text, c.piece, c.max);
        ASSERT_EQ(ends.size(), c.pieces) << c.text.size();
        EXPECT_EQ(ends.back(), c.text.size());
        std::size_t at = 0;
        for (const std::size_t end : ends) {
            if (!c.text.empty()) {
                EXPECT_GT(end, at) << c.text.size();
            }
            if (end < c.text.size()) {
                EXPECT_NE(static_cast<unsigned char>(c.text[end]) & 0xC0, 0x80u) << end;
            }
            at = end;
        }
    }
    // Even pieces: each of a long ASCII text within a byte of the others.
    const auto ends = reply_piece_ends(std::string(3'084'008, 'x'));
    ASSERT_EQ(ends.size(), 4u);
    EXPECT_EQ(ends[0], 771'002u);
    EXPECT_EQ(ends[2], 2'313'006u);
}

}  // namespace
}  // namespace shell
