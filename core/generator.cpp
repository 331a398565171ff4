/*
 * Draws passwords from the enabled character classes and passphrases from a fixed word list. Both
 * generators check their options first, then make each random choice through pick_below, which
 * answers nothing when the random source throws; that travels up as RandomUnavailable and the
 * half-built secret is dropped. generate_password and generator_pool_size share character_classes,
 * so the entropy figure counts the same characters the password is drawn from.
 */
#include "core/generator.h"

#include "core/errors.h"
#include "kdbx/model.h"

#include <botan/system_rng.h>
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace core {
namespace {

constexpr std::uint32_t kMinLength = 4;
constexpr std::uint32_t kMaxLength = 256;
constexpr std::uint32_t kMinWords = 3;
constexpr std::uint32_t kMaxWords = 20;

constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSymbols = "!@#$%^&*()-_=+[]{};:,.<>/?~";
constexpr std::string_view kAmbiguous = "0O1lI|`'\"";

// The enabled classes in table order, each without ambiguous characters when asked.
std::vector<std::string> character_classes(const PasswordOptions& options) {
    std::vector<std::string> classes;
    auto add = [&](bool enabled, std::string_view chars) {
        if (!enabled) return;
        std::string set;
        for (char c : chars) {
            if (!options.exclude_ambiguous || kAmbiguous.find(c) == std::string_view::npos) set += c;
        }
        // An empty set is left out because pick_below divides by the size of the set it is given.
        if (!set.empty()) classes.push_back(std::move(set));
    };
    add(options.lowercase, kLower);
    add(options.uppercase, kUpper);
    add(options.digits, kDigits);
    add(options.symbols, kSymbols);
    return classes;
}

// An index below n, uniform: 64-bit draws are rejected at or above the largest multiple of n.
// None when the system's random source fails.
std::optional<std::size_t> pick_below(std::size_t n) {
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Without this cut, value % n would favour the small remainders. For n = 10, max % 10 is 5, so
    // bound is a multiple of 10 and the top six values are drawn again. n must not be zero.
    const std::uint64_t bound = max - max % n;
    Botan::RandomNumberGenerator& rng = Botan::system_rng();
    for (;;) {
        std::uint8_t raw[8];
        try {
            rng.randomize(raw, sizeof raw);
        } catch (...) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::uint8_t b : raw) value = (value << 8) | b;
        Botan::secure_scrub_memory(raw, sizeof raw);
        if (value < bound) return static_cast<std::size_t>(value % n);
    }
}

}  // namespace

std::string generator_error_display(const GeneratorError& error) {
    switch (error.kind) {
        case GeneratorErrorKind::NoCharacterSet:
            return tr(texts::no_character_type);
        case GeneratorErrorKind::LengthOutOfRange:
            return tr(texts::length_out_of_range, error.least, error.most);
        case GeneratorErrorKind::WordCountOutOfRange:
            return tr(texts::word_count_out_of_range);
        case GeneratorErrorKind::RandomUnavailable:
            return tr(texts::random_unavailable);
    }
    return {};
}

std::expected<kdbx::SecureString, GeneratorError> generate_password(const PasswordOptions& options) {
    const std::vector<std::string> classes = character_classes(options);
    if (classes.empty()) return std::unexpected(GeneratorError{GeneratorErrorKind::NoCharacterSet});
    // Each class gets one guaranteed character, so the length must have room for all of them; with
    // at most four classes, kMinLength decides.
    const auto least = std::max<std::uint32_t>(kMinLength, static_cast<std::uint32_t>(classes.size()));
    if (options.length < least || options.length > kMaxLength) {
        return std::unexpected(GeneratorError{GeneratorErrorKind::LengthOutOfRange, least, kMaxLength});
    }
    std::string all;
    for (const auto& set : classes) all += set;

    const auto unavailable = std::unexpected(GeneratorError{GeneratorErrorKind::RandomUnavailable});
    // The working buffer is a wiping vector, cleared when it is dropped.
    kdbx::SecureBytes out(options.length);
    std::size_t pos = 0;
    const auto put = [&](std::string_view chars) {
        const auto pick = pick_below(chars.size());
        if (pick) out[pos++] = static_cast<std::uint8_t>(chars[*pick]);
        return pick.has_value();
    };
    // Drawing once from each class first guarantees that every enabled class appears. With the
    // default 20 characters and four classes, the other 16 come from the combined set.
    for (const auto& set : classes) {
        if (!put(set)) return unavailable;
    }
    while (pos < options.length) {
        if (!put(all)) return unavailable;
    }
    // A Fisher-Yates shuffle: until here the guaranteed characters stand at the front in class
    // order. The length is at least 4, so length - 1 cannot wrap, and i + 1 lets a character stay
    // where it is.
    for (std::size_t i = options.length - 1; i >= 1; --i) {
        const auto j = pick_below(i + 1);
        if (!j) return unavailable;
        std::swap(out[i], out[*j]);
    }
    return kdbx::SecureString(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
}

std::expected<kdbx::SecureString, GeneratorError> generate_passphrase(const PassphraseOptions& options) {
    if (options.words < kMinWords || options.words > kMaxWords) {
        return std::unexpected(GeneratorError{GeneratorErrorKind::WordCountOutOfRange});
    }
    const auto list = eff_word_list();
    std::vector<kdbx::SecureString> words;
    words.reserve(options.words);
    const auto unavailable = std::unexpected(GeneratorError{GeneratorErrorKind::RandomUnavailable});
    for (std::uint32_t i = 0; i < options.words; ++i) {
        const auto pick = pick_below(list.size());
        if (!pick) return unavailable;
        // This plain copy exists only to be capitalised; it is wiped below once the secure string
        // has been built from it.
        std::string word = list[*pick].word;
        // The list is lower-case ASCII, so raising the first byte raises the first letter.
        if (options.capitalize) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        words.emplace_back(word);
        Botan::secure_scrub_memory(word.data(), word.size());
    }
    if (options.include_number) {
        // The digit goes to the end of one randomly chosen word, so one-two-six may become
        // one-two7-six.
        const auto which = pick_below(words.size());
        const auto digit = pick_below(10);
        if (!which || !digit) return unavailable;
        const char c = static_cast<char>('0' + *digit);
        words[*which].append(std::string_view(&c, 1));
    }
    kdbx::SecureString joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) joined.append(options.separator);
        joined.append(words[i].view());
    }
    return joined;
}

double generator_pool_size(const PasswordOptions& options) {
    std::size_t pool = 0;
    for (const auto& set : character_classes(options)) pool += set.size();
    // The logarithm of zero is minus infinity, so no classes means zero bits. The defaults allow
    // 89 characters, and 20 × log2(89) is about 129.5 bits.
    if (pool == 0) return 0.0;
    return options.length * std::log2(static_cast<double>(pool));
}

PassphraseOptions passphrase_defaults() { return PassphraseOptions{}; }

}  // namespace core
