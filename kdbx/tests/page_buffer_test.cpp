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

// A reader that takes whole pieces as they come and drops them sees every byte once, in order,
// whatever the sizes written, and the watch goes on counting from what is left.
TEST(PageBuffer, DroppedPiecesLeaveTheRestInOrder) {
    constexpr std::size_t kPiece = 4096;
    PageBuffer out;
    std::string taken, expected;
    out.watch(kPiece, [&] {
        std::size_t at = 0;
        for (; out.size() - at >= kPiece; at += kPiece)
            taken.append(reinterpret_cast<const char*>(out.data()) + at, kPiece);
        out.drop_front(at);
    });
    for (int i = 0; i < 20000; ++i) {
        // Now and then far more than a piece at once: many pieces leave in one call.
        const std::string piece = std::to_string(i) + (i % 1000 == 0 ? std::string(std::size_t{5} << 20, 'y') : ";");
        out.append(piece.data(), piece.size());
        expected += piece;
        ASSERT_LT(out.size(), kPiece) << i;
    }
    taken.append(reinterpret_cast<const char*>(out.data()), out.size());
    EXPECT_EQ(taken, expected);
}

}  // namespace
}  // namespace kdbx
