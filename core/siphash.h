// SipHash, a keyed hash fit for hashing secrets: fed piece by piece, inline, so that many small
// pieces cost no more than one large one (Botan's object costs more for each piece,
// bench/siphash_bench.cpp). SipHash-2-4 hashes the merge's object states, SipHash-1-3 the health
// report's password fingerprints.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace core {

template <int CompressionRounds, int FinalRounds>
class BasicSipHash {
public:
    explicit BasicSipHash(const std::array<std::uint64_t, 2>& key)
        : v0_(key[0] ^ 0x736f6d6570736575u), v1_(key[1] ^ 0x646f72616e646f6du),
          v2_(key[0] ^ 0x6c7967656e657261u), v3_(key[1] ^ 0x7465646279746573u) {}
    // The key as 16 bytes, each half little-endian.
    explicit BasicSipHash(std::span<const std::uint8_t, 16> key) : BasicSipHash(words_of(key)) {}
    ~BasicSipHash() {
        // The state and the pending bytes are what was hashed, scrambled: nothing is left.
        volatile std::uint64_t* words[] = {&v0_, &v1_, &v2_, &v3_, &tail_};
        for (auto* w : words) *w = 0;
    }
    BasicSipHash(const BasicSipHash&) = delete;
    BasicSipHash& operator=(const BasicSipHash&) = delete;

    void update(std::span<const std::uint8_t> data) {
        std::size_t i = 0;
        if (pending_ != 0) {
            // Complete the pending word first.
            const std::size_t take = std::min<std::size_t>(8 - pending_, data.size());
            for (std::size_t k = 0; k < take; ++k) tail_ |= static_cast<std::uint64_t>(data[k]) << (8 * (pending_ + k));
            pending_ += static_cast<unsigned>(take);
            i = take;
            if (pending_ < 8) {
                length_ += take;
                return;
            }
            block(tail_);
            tail_ = 0;
            pending_ = 0;
        }
        for (; i + 8 <= data.size(); i += 8) {
            std::uint64_t m;
            std::memcpy(&m, data.data() + i, 8);
            if constexpr (std::endian::native == std::endian::big) m = std::byteswap(m);
            block(m);
        }
        for (; i < data.size(); ++i) tail_ |= static_cast<std::uint64_t>(data[i]) << (8 * pending_++);
        length_ += data.size();
    }
    // Eight bytes, little-endian: as update() of them.
    void update(std::uint64_t word) {
        if (pending_ == 0) {
            block(word);
        } else {
            block(tail_ | (word << (8 * pending_)));
            tail_ = word >> (64 - 8 * pending_);
        }
        length_ += 8;
    }
    std::uint64_t finish() {
        const std::uint64_t last = tail_ | (static_cast<std::uint64_t>(length_ & 0xFF) << 56);
        block(last);
        v2_ ^= 0xFF;
        for (int r = 0; r < FinalRounds; ++r) round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

private:
    static std::array<std::uint64_t, 2> words_of(std::span<const std::uint8_t, 16> key) {
        std::array<std::uint64_t, 2> words{};
        for (int i = 7; i >= 0; --i) {
            words[0] = (words[0] << 8) | key[static_cast<std::size_t>(i)];
            words[1] = (words[1] << 8) | key[static_cast<std::size_t>(8 + i)];
        }
        return words;
    }
    void block(std::uint64_t m) {
        v3_ ^= m;
        for (int r = 0; r < CompressionRounds; ++r) round();
        v0_ ^= m;
    }
    void round() {
        v0_ += v1_;
        v1_ = std::rotl(v1_, 13) ^ v0_;
        v0_ = std::rotl(v0_, 32);
        v2_ += v3_;
        v3_ = std::rotl(v3_, 16) ^ v2_;
        v0_ += v3_;
        v3_ = std::rotl(v3_, 21) ^ v0_;
        v2_ += v1_;
        v1_ = std::rotl(v1_, 17) ^ v2_;
        v2_ = std::rotl(v2_, 32);
    }

    std::uint64_t v0_, v1_, v2_, v3_;
    std::uint64_t tail_ = 0;
    unsigned pending_ = 0;
    std::uint64_t length_ = 0;
};

using SipHash = BasicSipHash<2, 4>;
using SipHash13 = BasicSipHash<1, 3>;

}  // namespace core
