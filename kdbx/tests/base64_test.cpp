/*
 * Checks base64 decoding through tables that pair a text with its expected bytes, or with nothing
 * when it must be refused. The lenient decoder is tried with a growing vector and with fixed
 * arrays, the strict one under both of its rules for leftover bits. Small wrappers turn each
 * result into an optional string, so that a refusal and an empty value compare as different
 * outcomes.
 */
#include "kdbx/base64.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace kdbx {
namespace {

// Reads the buffer only after a successful decode, so whatever a refused text left in it is never
// compared.
std::optional<std::string> decoded(std::string_view text) {
    SecureBytes out;
    if (!base64_decode(text, out)) return std::nullopt;
    return std::string(out.begin(), out.end());
}

// Whole quanta, padding, whitespace anywhere and every misplaced or foreign character, at the
// start, in the middle and in the last quantum.
TEST(Base64, DecodesStandardFormAndRefusesTheRest) {
    struct Case {
        std::string_view text;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"", ""},
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWFuTWFuTWFu", "ManManMan"},
        {"TWFuTWFuTQ==", "ManManM"},
        {" TWFu\r\n TWFu\tTWE= ", "ManManMa"},
        {"TW Fu", "Man"},
        {"TWFuTW\nFu", "ManMan"},
        {"TWFu====", std::nullopt},
        {"TQ==TWFu", std::nullopt},
        {"TWE=TWFu", std::nullopt},
        {"TWFuT", std::nullopt},
        {"TWF", std::nullopt},
        {"T===", std::nullopt},
        {"TWFu!WFu", std::nullopt},
        {"-WFuTWFu", std::nullopt},
        {"TWFuTWF_", std::nullopt},
        {"TWFu\xc3\xa9WFu", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.text), c.want) << c.text;
}

TEST(Base64, FixedBufferTakesNoMoreThanItHolds) {
    std::array<std::uint8_t, 4> four{};
    // Eight characters could stand for six bytes, but the padding leaves four, so the fit is
    // judged by decoded bytes.
    EXPECT_EQ(base64_decode("TWFuTQ==", four), 4u);
    EXPECT_EQ(four, (std::array<std::uint8_t, 4>{'M', 'a', 'n', 'M'}));
    EXPECT_EQ(base64_decode("TWFuTWE=", four), std::nullopt);
    EXPECT_EQ(base64_decode("TWFuTWFu", four), std::nullopt);
    std::array<std::uint8_t, 2> two{};
    EXPECT_EQ(base64_decode("TWE=", two), 2u);
    EXPECT_EQ(base64_decode("TWFu", two), std::nullopt);
}

// The strict form has whole quanta, padding only at the end and no whitespace; the one text of
// each value also has zero bits after its last byte.
TEST(Base64, StrictFormRefusesWhitespaceAndOptionallyStrayBits) {
    struct Case {
        std::string_view text;
        std::optional<std::string> any;
        std::optional<std::string> zero;
    };
    // In "TR==" the R is 010001: its top two bits complete the M and the low four, 0001, are left
    // over. Any ignores them, Zero refuses them.
    const Case cases[] = {
        {"", "", ""},
        {"TWFuTQ==", "ManM", "ManM"},
        {"TWE=", "Ma", "Ma"},
        {"TR==", "M", std::nullopt},
        {"TWF=", "Ma", std::nullopt},
        {"TW Fu", std::nullopt, std::nullopt},
        {"TWFu\n", std::nullopt, std::nullopt},
        {"TWE", std::nullopt, std::nullopt},
        {"TW=u", std::nullopt, std::nullopt},
        {"TWFu====", std::nullopt, std::nullopt},
    };
    const auto strict = [](std::string_view text, Base64Bits bits) -> std::optional<std::string> {
        const auto out = base64_decode_strict(text, bits);
        if (!out) return std::nullopt;
        return std::string(out->begin(), out->end());
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strict(c.text, Base64Bits::Any), c.any) << c.text;
        EXPECT_EQ(strict(c.text, Base64Bits::Zero), c.zero) << c.text;
    }
}

}  // namespace
}  // namespace kdbx
