/*
 * Checks the strength estimate against worked figures. Bits are log2 of a character pool times a
 * weighted length, and thresholds turn them into a class. Whole passwords go through both steps,
 * while the limits are also tested directly.
 */
#include "core/strength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace core {
namespace {

TEST(Strength, Table) {
    struct Case {
        std::string password;
        double bits;
        StrengthClass strength;
    };
    // A character's first appearance weighs 1 and a repeat 0.5, so "abcdefga" is 7 + 0.5 = 7.5.
    // The pool adds up the kinds present: 26 + 26 + 10 + 33 = 95 for "abCD12!xyzz", and 100 more
    // for characters beyond ASCII.
    const Case cases[] = {
        {"", 0.0, StrengthClass::VeryWeak},
        {"abcdefga", std::log2(26.0) * 7.5, StrengthClass::Weak},          // ≈ 35.25
        {"aaaaaaaa", std::log2(26.0) * 4.5, StrengthClass::VeryWeak},      // ≈ 21.15
        {"abCD12!xyzz", std::log2(95.0) * 10.5, StrengthClass::Strong},    // ≈ 68.98
        {"ab\xC3\xA9\xC3\xA8", std::log2(126.0) * 4, StrengthClass::VeryWeak},  // ≈ 27.91
        {"abcdefgh", std::log2(26.0) * 8, StrengthClass::Weak},            // ≈ 37.60
        {" ", std::log2(33.0), StrengthClass::VeryWeak},
        {"\xF0\x9F\x94\x91\xF0\x9F\x94\x91", std::log2(100.0) * 1.5, StrengthClass::VeryWeak},
    };
    for (const auto& c : cases) {
        const Strength s = strength_estimate(c.password);
        EXPECT_NEAR(s.bits, c.bits, 1e-9) << c.password;
        EXPECT_EQ(s.strength, c.strength) << c.password;
    }
    EXPECT_NEAR(strength_estimate("abcdefga").bits, 35.25, 0.01);
    EXPECT_NEAR(strength_estimate("abCD12!xyzz").bits, 68.98, 0.01);
    EXPECT_NEAR(strength_estimate("ab\xC3\xA9\xC3\xA8").bits, 27.91, 0.01);
}

TEST(Strength, ControlCharactersOnlyAreMinusInfinity) {
    // A tab adds nothing to the pool, and log2(0) is minus infinity, which must still land in the
    // lowest class.
    const Strength s = strength_estimate("\t");
    EXPECT_EQ(s.bits, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.strength, StrengthClass::VeryWeak);
}

TEST(Strength, ClassThresholdsAreStrict) {
    struct Case {
        double bits;
        StrengthClass strength;
    };
    const Case cases[] = {
        {27.999, StrengthClass::VeryWeak}, {28.0, StrengthClass::Weak},   {39.999, StrengthClass::Weak},
        {40.0, StrengthClass::Fair},       {59.999, StrengthClass::Fair}, {60.0, StrengthClass::Strong},
        {99.999, StrengthClass::Strong},   {100.0, StrengthClass::VeryStrong},
    };
    for (const auto& c : cases) EXPECT_EQ(strength_class_for_bits(c.bits), c.strength) << c.bits;
    // No pool makes a password of exactly 28 or 100 bits; around 100: fifteen distinct
    // characters beyond ASCII give 15 × log2(100) ≈ 99.66 (Strong), sixteen ≈ 106.3.
    std::string fifteen;
    // U+0100 to U+010E as two UTF-8 bytes each, starting at C4 80. The C4 8F appended below is
    // U+010F, so it counts as a sixteenth distinct character, not a repeat.
    for (char32_t c = 0x100; c < 0x10F; ++c) {
        fifteen += static_cast<char>(0xC0 | (c >> 6));
        fifteen += static_cast<char>(0x80 | (c & 0x3F));
    }
    EXPECT_EQ(strength_estimate(fifteen).strength, StrengthClass::Strong);
    EXPECT_EQ(strength_estimate(fifteen + "\xC4\x8F").strength, StrengthClass::VeryStrong);
    EXPECT_EQ(strength_class_name(StrengthClass::VeryStrong), "VeryStrong");
    EXPECT_EQ(strength_class_name(StrengthClass::VeryWeak), "VeryWeak");
}

}  // namespace
}  // namespace core
