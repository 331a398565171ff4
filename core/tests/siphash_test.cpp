#include "core/siphash.h"

#include <botan/mac.h>
#include <gtest/gtest.h>

#include <vector>

namespace core {
namespace {

// The key 00 01 … 0f and the messages 00 01 … of every length up to 64, fed whole, a byte at a
// time, in pieces of three and as eight-byte words where they fit: the same as Botan's
// SipHash(2,4), and the published value for fifteen bytes.
TEST(SipHash, AgreesWithBotanHoweverItIsFed) {
    std::array<std::uint8_t, 16> key_bytes{};
    for (std::uint8_t i = 0; i < 16; ++i) key_bytes[i] = i;
    std::array<std::uint64_t, 2> key{};
    std::memcpy(key.data(), key_bytes.data(), 16);
    auto botan = Botan::MessageAuthenticationCode::create_or_throw("SipHash(2,4)");
    for (std::size_t n = 0; n <= 64; ++n) {
        SCOPED_TRACE(n);
        std::vector<std::uint8_t> message(n);
        for (std::size_t i = 0; i < n; ++i) message[i] = static_cast<std::uint8_t>(i);
        botan->set_key(key_bytes.data(), key_bytes.size());
        const auto want = botan->process(message);
        std::uint64_t expected = 0;
        for (int i = 7; i >= 0; --i) expected = (expected << 8) | want[i];
        if (n == 15) {
            EXPECT_EQ(expected, 0xa129ca6149be45e5u);
        }

        SipHash whole(key);
        whole.update(message);
        EXPECT_EQ(whole.finish(), expected);
        SipHash bytes(key), threes(key), words(key);
        for (std::size_t i = 0; i < n; ++i) bytes.update(std::span(message).subspan(i, 1));
        EXPECT_EQ(bytes.finish(), expected);
        for (std::size_t i = 0; i < n; i += 3) threes.update(std::span(message).subspan(i, std::min<std::size_t>(3, n - i)));
        EXPECT_EQ(threes.finish(), expected);
        // A byte first, so that the words fall across the blocks.
        std::size_t at = 0;
        if (n > 0) {
            words.update(std::span(message).subspan(0, 1));
            at = 1;
        }
        for (; at + 8 <= n; at += 8) {
            std::uint64_t w = 0;
            std::memcpy(&w, message.data() + at, 8);
            words.update(w);
        }
        words.update(std::span(message).subspan(at));
        EXPECT_EQ(words.finish(), expected);
    }
}

}  // namespace
}  // namespace core
