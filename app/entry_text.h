// Texts kept inside an entry. Recovery codes: one code a line in the custom field
// "Códigos de recuperação", numbered from 0 over the lines that are not blank; a used code
// carries the prefix "✓ ". Attachment names: unique within the entry.
#pragma once

#include "kdbx/secure_string.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr std::string_view kRecoveryField = "C\u00f3digos de recupera\u00e7\u00e3o";
inline constexpr std::string_view kUsedMark = "\u2713 ";

// "invalid code" and "the entry has no recovery codes", in the current language.
std::string invalid_code_error();
std::string no_recovery_codes_error();

// The index of a "recovery:" field name: an optional "+" and decimal digits within 64 bits.
std::optional<std::uint64_t> recovery_index(std::string_view text);

// Code `index` of the field's value, without its used mark; none when there is no such code.
std::optional<kdbx::SecureString> recovery_code(std::string_view value, std::uint64_t index);

// The value with code `index` marked used or unused, lines joined by single line feeds; none
// when there is no such code.
std::optional<kdbx::SecureString> recovery_marked(std::string_view value, std::uint64_t index, bool used);

// `name`, or "stem (n).ext" / "name (n)" with the first n from 2 that no name in `taken` has.
std::string unique_attachment_name(const std::string& name, const std::vector<std::string>& taken);

}  // namespace app
