// RFC 4648 Base32, as one-time-code secrets are written. Decoding takes upper-case letters and
// digits 2 to 7 with optional "=" padding at the end, and drops the bits after the last whole
// byte; encoding writes no padding.
#pragma once

#include "kdbx/model.h"
#include "kdbx/secure_string.h"

#include <optional>
#include <span>
#include <string_view>

namespace core {

std::optional<kdbx::SecureBytes> base32_decode(std::string_view text);
kdbx::SecureString base32_encode(std::span<const std::uint8_t> bytes);

}  // namespace core
