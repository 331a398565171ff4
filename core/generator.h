// Random passwords from character classes and random passphrases from the EFF word list.
#pragma once

#include "kdbx/secure_string.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace core {

struct PasswordOptions {
    std::uint32_t length = 20;
    bool lowercase = true;
    bool uppercase = true;
    bool digits = true;
    bool symbols = true;
    bool exclude_ambiguous = false;
};

struct PassphraseOptions {
    std::uint32_t words = 5;
    std::string separator = "-";
    bool capitalize = false;
    bool include_number = false;
};

enum class GeneratorErrorKind : std::uint8_t {
    NoCharacterSet,
    LengthOutOfRange,
    WordCountOutOfRange,
    RandomUnavailable,
};

struct GeneratorError {
    GeneratorErrorKind kind = GeneratorErrorKind::NoCharacterSet;
    std::uint32_t least = 0;  // LengthOutOfRange
    std::uint32_t most = 0;
};

// The error's message in the current language.
std::string generator_error_display(const GeneratorError& error);

std::expected<kdbx::SecureString, GeneratorError> generate_password(const PasswordOptions& options);
std::expected<kdbx::SecureString, GeneratorError> generate_passphrase(const PassphraseOptions& options);

// Entropy in bits of a password drawn with these options: length × log2(allowed characters).
double generator_pool_size(const PasswordOptions& options);

PassphraseOptions passphrase_defaults();

struct WordListEntry {
    std::uint32_t dice;  // 11111 to 66666, not used by the generator
    const char* word;
};
std::span<const WordListEntry> eff_word_list();

}  // namespace core
