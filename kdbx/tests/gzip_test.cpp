#include "kdbx/gzip.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kdbx {
namespace {

// Every inflate, which must agree on every input: the same bytes or the same failure. The
// secure-vector one is answered.
Result<SecureBytes> inflate(std::span<const std::uint8_t> data, std::size_t limit = kDefaultInflateLimit) {
    auto bytes = gunzip(data, limit);
    auto check = [&](const Result<PageBuffer>& pages, const char* which) {
        EXPECT_EQ(bytes.has_value(), pages.has_value()) << which;
        if (bytes && pages) {
            EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), pages->bytes().begin(), pages->bytes().end()))
                << which;
        } else if (!bytes && !pages) {
            EXPECT_EQ(bytes.error().code, pages.error().code) << which;
        }
    };
    check(gunzip_to_pages(data, limit), "pages");
    for (const bool one_pass : {true, false}) {
        PageBuffer compressed;
        compressed.append(data.data(), data.size());
        check(gunzip_pages(std::move(compressed), limit, one_pass), one_pass ? "either" : "releasing");
    }
    return bytes;
}

ByteSink gather_into(SecureBytes& out) {
    return [&out](std::span<const std::uint8_t> piece) -> Result<void> {
        out.insert(out.end(), piece.begin(), piece.end());
        return {};
    };
}

TEST(Gzip, RoundTripAndLimits) {
    SecureBytes text(100000, 'a');
    auto packed = gzip(text);
    ASSERT_TRUE(packed);
    EXPECT_LT(packed->size(), 1000u);
    auto back = inflate(*packed);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, text);

    auto bounded = inflate(*packed, 50000);
    ASSERT_FALSE(bounded);
    EXPECT_EQ(bounded.error().code, Errc::TooLarge);

    SecureBytes truncated(packed->begin(), packed->begin() + packed->size() / 2);
    ASSERT_FALSE(inflate(truncated));
    SecureBytes garbage(64, 0x55);
    ASSERT_FALSE(inflate(garbage));
}

// Around the sizes where inflating switches buffers, for data that packs well and data that
// does not (which packs to more than it was); bytes after the stream take the counting path.
TEST(Gzip, RoundTripsAcrossSizes) {
    std::uint32_t seed = 7;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{3} << 20}) {
        for (const bool random : {false, true}) {
            SecureBytes data(size);
            for (std::size_t i = 0; i < size; ++i) {
                seed = seed * 1103515245 + 12345;
                data[i] = static_cast<std::uint8_t>(random ? seed >> 24 : i % 251 / 7);
            }
            auto packed = gzip(data);
            ASSERT_TRUE(packed) << size;
            SecureBytes followed = *packed;
            followed.insert(followed.end(), {0x1f, 0x8b, 0, 0});
            for (const auto* input : {&*packed, &followed}) {
                auto back = inflate(*input);
                ASSERT_TRUE(back) << size << " " << random << ": " << back.error().detail;
                EXPECT_EQ(*back, data) << size << " " << random;
            }
        }
    }
}

// Data given piece by piece, in pieces smaller than deflate's window, larger, and more than the
// threads that deflate them at once, inflates to the same bytes, and packs about as well.
TEST(Gzip, StreamedPiecesRoundTrip) {
    std::uint32_t seed = 11;
    SecureBytes data(std::size_t{6} << 20);
    for (std::size_t i = 0; i < data.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        data[i] = static_cast<std::uint8_t>(i % 4096 < 2048 ? seed >> 24 : i % 251 / 7);
    }
    const auto whole = gzip(data);
    ASSERT_TRUE(whole);
    for (const std::size_t piece : {std::size_t{1000}, std::size_t{40000}, std::size_t{1} << 20, data.size()}) {
        SecureBytes packed;
        GzipStream z(gather_into(packed));
        std::size_t at = 0;
        for (; data.size() - at > piece; at += piece) z.add(std::span(data).subspan(at, piece));
        ASSERT_TRUE(z.finish(std::span(data).subspan(at))) << piece;
        auto back = inflate(packed);
        ASSERT_TRUE(back) << piece << ": " << back.error().detail;
        EXPECT_EQ(*back, data) << piece;
        EXPECT_LT(packed.size(), whole->size() * 11 / 10) << piece;
    }
    SecureBytes nothing;
    GzipStream empty(gather_into(nothing));
    ASSERT_TRUE(empty.finish({}));
    auto back = inflate(nothing);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->empty());
}

// The trailer's stated size only sizes the first buffer: the exact limit passes, and a trailer
// that lies either way is refused by the length check rather than trusted.
TEST(Gzip, StatedSizeIsOnlyAHint) {
    SecureBytes text(300000, 'b');
    for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<std::uint8_t>(i);
    auto packed = gzip(text);
    ASSERT_TRUE(packed);
    EXPECT_TRUE(inflate(*packed, text.size()));
    EXPECT_EQ(inflate(*packed, text.size() - 1).error().code, Errc::TooLarge);
    for (const std::uint32_t stated : {0u, 1u, 65536u, 0xFFFFFFFFu}) {
        SecureBytes lying = *packed;
        for (int b = 0; b < 4; ++b) lying[lying.size() - 4 + b] = static_cast<std::uint8_t>(stated >> (8 * b));
        auto r = inflate(lying);
        ASSERT_FALSE(r) << stated;
        EXPECT_EQ(r.error().code, Errc::Damaged) << stated;
    }
    // Bytes after the stream hide the trailer: the stream is counted, then inflated whole.
    SecureBytes followed = *packed;
    followed.insert(followed.end(), {1, 2, 3, 4, 5, 6, 7});
    auto back = inflate(followed);
    ASSERT_TRUE(back) << back.error().detail;
    EXPECT_EQ(*back, text);
}

// A bomb is refused at the limit whatever its trailer claims, and an output of exactly the
// limit still passes on every path.
TEST(Gzip, BombsStopAtTheLimit) {
    const std::size_t limit = 1 << 20;
    const SecureBytes zeros(4 * limit, 0);
    auto bomb = gzip(zeros);
    ASSERT_TRUE(bomb);
    for (const std::uint32_t stated : {0u, 100u, static_cast<std::uint32_t>(limit - 1), static_cast<std::uint32_t>(limit)}) {
        SecureBytes forged = *bomb;
        for (int b = 0; b < 4; ++b) forged[forged.size() - 4 + b] = static_cast<std::uint8_t>(stated >> (8 * b));
        auto r = inflate(forged, limit);
        ASSERT_FALSE(r) << stated;
        EXPECT_EQ(r.error().code, Errc::TooLarge) << stated;
    }
    auto exact = gzip(SecureBytes(limit, 0));
    ASSERT_TRUE(exact);
    SecureBytes hidden = *exact;
    hidden.push_back(9);  // the trailer no longer ends the data
    for (const auto* input : {&*exact, &hidden}) {
        auto r = inflate(*input, limit);
        ASSERT_TRUE(r) << r.error().detail;
        EXPECT_EQ(r->size(), limit);
    }
}

}  // namespace
}  // namespace kdbx
