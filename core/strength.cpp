/*
 * Rates a password by decoding it to code points, adding up the sizes of the character groups it
 * uses, and multiplying log2 of that pool by a length in which repeats count half.
 */
#include "core/strength.h"

#include "core/unicode.h"

#include <botan/secmem.h>

#include <algorithm>
#include <cmath>

namespace core {

std::string_view strength_class_name(StrengthClass strength) {
    switch (strength) {
        case StrengthClass::VeryWeak: return "VeryWeak";
        case StrengthClass::Weak: return "Weak";
        case StrengthClass::Fair: return "Fair";
        case StrengthClass::Strong: return "Strong";
        case StrengthClass::VeryStrong: return "VeryStrong";
    }
    return "VeryWeak";
}

StrengthClass strength_class_for_bits(double bits) {
    if (bits < 28) return StrengthClass::VeryWeak;
    if (bits < 40) return StrengthClass::Weak;
    if (bits < 60) return StrengthClass::Fair;
    if (bits < 100) return StrengthClass::Strong;
    return StrengthClass::VeryStrong;
}

Strength strength_estimate(std::string_view password) {
    // The code points are a copy of the password: kept in a wiping buffer.
    Botan::secure_vector<char32_t> chars = utf8_code_points<Botan::secure_vector<char32_t>>(password);
    // Needed before the arithmetic: with no characters the product below would be minus infinity
    // times 0, a NaN, and since comparisons with NaN are false it would be rated VeryStrong.
    if (chars.empty()) return Strength{StrengthClass::VeryWeak, 0.0};

    bool lower = false, upper = false, digit = false, symbol = false, beyond = false;
    for (char32_t c : chars) {
        if (c >= 'a' && c <= 'z') lower = true;
        else if (c >= 'A' && c <= 'Z') upper = true;
        else if (c >= '0' && c <= '9') digit = true;
        else if (c >= 32 && c <= 126) symbol = true;
        else if (c > 127) beyond = true;
    }
    const int pool = (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (symbol ? 33 : 0) + (beyond ? 100 : 0);

    const auto n = static_cast<double>(chars.size());
    // std::unique drops only neighbouring duplicates, so the sort must come first. For "aab1" the
    // pool is 26 + 10 = 36, n is 4 and distinct 3, so the bits are 5.17 * 3.5, about 18.1:
    // VeryWeak.
    std::sort(chars.begin(), chars.end());
    const auto distinct = static_cast<double>(std::unique(chars.begin(), chars.end()) - chars.begin());
    // A pool of 0 (control characters only) gives minus infinity, which rates VeryWeak.
    const double bits = std::log2(static_cast<double>(pool)) * (distinct + 0.5 * (n - distinct));
    return Strength{strength_class_for_bits(bits), bits};
}

}  // namespace core
