#include "core/base32.h"

#include <botan/base32.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace core {
namespace {

std::string encoded(std::string_view raw) {
    return std::string(base32_encode(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size())).view());
}

std::optional<std::string> decoded(std::string_view text) {
    const auto bytes = base32_decode(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

TEST(Base32, EncodesWithoutPaddingAndDecodesWithOrWithout) {
    EXPECT_EQ(encoded(""), "");
    EXPECT_EQ(encoded("f"), "MY");
    EXPECT_EQ(encoded("foobar"), "MZXW6YTBOI");
    struct Case {
        std::string_view text;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"", ""},
        {"MZXW6YQ=", "foob"},
        {"MZXW6YQ", "foob"},
        {"GEZDGNBV", "12345"},
        {"GEZDGNBV====", "12345"},  // padding after a whole group
        {"MZX", "f"},               // the bits after the last whole byte are dropped
        {"MZ=XW", std::nullopt},    // "=" only at the end
        {"mzxw", std::nullopt},     // upper case only: callers upper-case first
        {"MZ1W", std::nullopt},
        {"MZ XW", std::nullopt},    // callers drop blanks first
        {"MZ-XW", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.text), c.want) << c.text;
}

// Every whole-byte length reads back from RFC 4648's padded form (Botan's) and without padding.
TEST(Base32, ReadsTheStandardFormOfEveryLength) {
    std::string raw;
    for (int n = 0; n <= 21; ++n) {
        const std::string padded = Botan::base32_encode(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
        EXPECT_EQ(decoded(padded), raw) << padded;
        EXPECT_EQ(encoded(raw), padded.substr(0, padded.find('='))) << n;
        EXPECT_EQ(decoded(encoded(raw)), raw) << n;
        raw += static_cast<char>(0x9D * (n + 1));
    }
}

}  // namespace
}  // namespace core
