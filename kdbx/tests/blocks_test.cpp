// Hashed blocks (KDBX 3.1) and HMAC blocks (KDBX 4): round trips and tamper detection.
#include "kdbx/blocks.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <functional>

namespace kdbx {
namespace {

// The factor 7 is odd, so the pattern repeats only after 256 bytes and neighbouring blocks of 100
// differ: the first starts with 3, the second with 703 mod 256 = 191.
Bytes sample(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return out;
}

const Bytes kHmacKey(64, 0x5A);

TEST(BlockStreams, RoundTripsAcrossBlockBoundaries) {
    // With blocks of 100, size 0 has no data block, 100 fills one exactly and 101 spills one byte
    // into a second.
    for (std::size_t size : {0, 1, 99, 100, 101, 1000}) {
        const Bytes data = sample(size);
        const SecureBytes hashed = write_hashed_blocks(data, 100);
        auto back = read_hashed_blocks(hashed);
        ASSERT_TRUE(back) << size;
        EXPECT_EQ(Bytes(back->begin(), back->end()), data);

        const Bytes framed = write_hmac_blocks(data, kHmacKey, 100);
        auto back4 = read_hmac_blocks(framed, kHmacKey);
        ASSERT_TRUE(back4) << size;
        EXPECT_EQ(Bytes(back4->begin(), back4->end()), data);
    }
    // The default block size is 1 MiB: a 2.5 MiB payload makes three data blocks plus the end.
    const Bytes big = sample(5 * kBlockSize / 2);
    // Each block adds 36 bytes, a 32-byte HMAC and a 4-byte size, and the end block consists of
    // nothing else.
    EXPECT_EQ(write_hmac_blocks(big, kHmacKey).size(), big.size() + 4 * 36);
}

TEST(BlockStreams, HashedBlockTampering) {
    const SecureBytes good = write_hashed_blocks(sample(250), 100);  // blocks of 100, 100, 50, end
    // Layout of a block: index (4), SHA-256 (32), size (4), data.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> mutate;
    };
    // The blocks start at 0, 140, 280 and 370, so byte 140 is the second block's index. Bytes 38
    // and 39 are the high half of the first size, which becomes 0xFFFF0064. The tenth byte from
    // the end lies in the final block's hash.
    const Case cases[] = {
        {"data byte", [](Bytes& b) { b[40 + 5] ^= 1; }},
        {"hash byte", [](Bytes& b) { b[4] ^= 1; }},
        {"block index", [](Bytes& b) { b[140] = 7; }},
        {"size larger than data", [](Bytes& b) { b[38] = 0xFF; b[39] = 0xFF; }},
        {"final block hash not zero", [](Bytes& b) { b[b.size() - 10] = 1; }},
        {"truncated before the final block", [](Bytes& b) { b.resize(b.size() - 40); }},
        {"truncated inside a block", [](Bytes& b) { b.resize(150); }},
    };
    for (const auto& c : cases) {
        Bytes bad(good.begin(), good.end());
        c.mutate(bad);
        auto r = read_hashed_blocks(bad);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().code, Errc::Damaged) << c.name;
    }
}

TEST(BlockStreams, HmacBlockTampering) {
    const Bytes good = write_hmac_blocks(sample(250), kHmacKey, 100);
    // Layout of a block: HMAC (32), size (4), data; blocks start at 0, 136, 272, 358.
    struct Case {
        const char* name;
        std::function<void(Bytes&)> mutate;
    };
    // Swapping the first two blocks leaves both intact, so only a tag bound to the block's
    // position can refuse them. Cutting at 358 removes just the end block: all data still
    // verifies, yet the missing end must count as damage. Cutting at 200 leaves 28 of the second
    // block's 100 data bytes.
    const Case cases[] = {
        {"data byte", [](Bytes& b) { b[36 + 5] ^= 1; }},
        {"tag byte", [](Bytes& b) { b[0] ^= 1; }},
        {"size", [](Bytes& b) { b[32] = 99; }},
        {"blocks swapped", [](Bytes& b) { std::swap_ranges(b.begin(), b.begin() + 136, b.begin() + 136); }},
        {"final block dropped", [](Bytes& b) { b.resize(358); }},
        {"truncated inside a block", [](Bytes& b) { b.resize(200); }},
        {"huge declared size", [](Bytes& b) { b[32] = b[33] = b[34] = b[35] = 0xFF; }},
    };
    for (const auto& c : cases) {
        Bytes bad = good;
        c.mutate(bad);
        auto r = read_hmac_blocks(bad, kHmacKey);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().code, Errc::Damaged) << c.name;
    }
    // The file is untouched here: a wrong key gives the same error as tampering.
    auto wrong_key = read_hmac_blocks(good, Bytes(64, 0x5B));
    ASSERT_FALSE(wrong_key);
    EXPECT_EQ(wrong_key.error().code, Errc::Damaged);
}

}  // namespace
}  // namespace kdbx
