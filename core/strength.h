// The one password rating of the program: entropy bits from the character groups a password
// uses and how many of its characters repeat, and the class those bits fall into.
#pragma once

#include <cstdint>
#include <string_view>

namespace core {

enum class StrengthClass : std::uint8_t { VeryWeak, Weak, Fair, Strong, VeryStrong };

struct Strength {
    StrengthClass strength = StrengthClass::VeryWeak;
    double bits = 0.0;
};

// "VeryWeak", "Weak", "Fair", "Strong" or "VeryStrong".
std::string_view strength_class_name(StrengthClass strength);

// The class for a number of bits (thresholds 28, 40, 60 and 100, each the start of the next class).
StrengthClass strength_class_for_bits(double bits);

Strength strength_estimate(std::string_view password);

}  // namespace core
