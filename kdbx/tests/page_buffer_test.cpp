#include "kdbx/page_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace kdbx {
namespace {

// Growing moves the pages: what was written stays, however many times it grows.
TEST(PageBuffer, KeepsItsContentWhileGrowing) {
    PageBuffer out;
    std::string expected;
    for (int i = 0; i < 200000; ++i) {
        const std::string piece = std::to_string(i) + (i % 97 == 0 ? std::string(70000, 'x') : ",");
        out.append(piece.data(), piece.size());
        expected += piece;
    }
    out.push_back('!');
    expected += '!';
    ASSERT_EQ(out.size(), expected.size());
    EXPECT_EQ(std::string(out.bytes().begin(), out.bytes().end()), expected);

    PageBuffer moved = std::move(out);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(moved.size(), expected.size());
    EXPECT_EQ(moved.data()[moved.size() - 1], '!');
}

}  // namespace
}  // namespace kdbx
