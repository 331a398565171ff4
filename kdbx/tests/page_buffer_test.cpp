#include "kdbx/page_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// A released buffer's pages serve the buffers that come next: wiped, cut to what each asks when
// the rest is worth keeping, whole when it is not, and grown as any buffer.
TEST(PageBuffer, ReleasedPagesComeBackWipedToTheBuffersAfter) {
    constexpr std::size_t kPage = 4096, kSize = (std::size_t{1} << 20) + 3 * kPage;
    PageBuffer::unmap_kept();  // none from other tests in this process
    const auto released = [&] {
        PageBuffer a(kSize);
        std::memset(a.room(kSize), 0xA5, kSize);
        a.commit(kSize);
        return a.data();  // released on return: wiped, then kept
    };
    const auto wiped = [](const PageBuffer& b) {
        return std::all_of(b.data(), b.data() + b.capacity(), [](std::uint8_t c) { return c == 0; });
    };
    struct Case {
        const char* name;
        std::size_t first;           // what the first buffer after asks
        std::size_t first_capacity;  // what it is given from the kept range
    };
    const Case cases[] = {
        {"the same size", kSize, kSize},
        {"half: the rest stays kept", kSize / 2 / kPage * kPage, kSize / 2 / kPage * kPage},
        {"a rest too small to keep goes along", kSize - 2 * kPage, kSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint8_t* const old = released();
        PageBuffer b(c.first);
        ASSERT_EQ(b.data(), old);
        EXPECT_EQ(b.capacity(), c.first_capacity);
        EXPECT_TRUE(wiped(b));
        if (c.first_capacity < kSize) {
            PageBuffer rest(kSize - c.first_capacity);
            EXPECT_EQ(rest.data(), old + c.first_capacity);
            EXPECT_TRUE(wiped(rest));
        }
        // Written and grown far past the kept range (and past what is kept at all, so that it is
        // not found again), it keeps what it holds.
        const std::string text(c.first + 9 * kSize, 'q');
        b.append(text.data(), text.size());
        EXPECT_EQ(std::string(b.bytes().begin(), b.bytes().end()), text);
    }
}

}  // namespace
}  // namespace kdbx
