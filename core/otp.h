// Time-based one-time codes (RFC 6238): where an entry keeps its secret, the current code,
// otpauth URLs, the otpauth-migration exports of authenticator apps, and writing scanned
// accounts into the vault.
#pragma once

#include "core/errors.h"
#include "core/vault_file.h"
#include "kdbx/model.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class OtpAlgorithm : std::uint8_t { Sha1, Sha256, Sha512 };

struct OtpSettings {
    std::string label;
    std::string issuer;
    kdbx::SecureBytes secret;
    std::uint64_t period = 30;
    std::uint32_t digits = 6;
    OtpAlgorithm algorithm = OtpAlgorithm::Sha1;
};

struct OtpCode {
    std::string code;
    std::uint64_t remaining = 0;
    std::uint64_t period = 0;
};

struct OtpAccount {
    std::string issuer;
    std::string name;
    kdbx::SecureString url;  // carries the secret
    bool supported = true;
};

struct ExportBatch {
    std::int32_t index = 0;
    std::int32_t size = 0;
    std::int32_t id = 0;
};

struct OtpScan {
    std::vector<OtpAccount> accounts;
    std::optional<ExportBatch> batch;
};

// Reads an otpauth URL: secret (required), period, digits, algorithm, issuer.
std::optional<OtpSettings> otpauth_read(std::string_view url);
std::optional<OtpSettings> entry_otp_url(const kdbx::Entry& entry);

// The RFC 6238 code at a time in seconds since 1970. A period of 0, or a digit count of 0 or
// above 10 (a truncated HMAC value has at most 10 decimal digits), gives no code.
std::optional<OtpCode> otp_code_at(const OtpSettings& settings, std::uint64_t unix_seconds);
std::optional<OtpCode> entry_code_at(const kdbx::Entry& entry, std::uint64_t unix_seconds);
std::optional<OtpCode> entry_current_code(const kdbx::Entry& entry);
// The current code of the entry with this identifier (EntryNotFound when there is none).
CoreResult<std::optional<OtpCode>> entry_code(const Vault& vault, const kdbx::Uuid& entry);

std::string percent_encode_label(std::string_view text);

struct LabelSplit {
    std::string issuer;
    std::string name;
};
LabelSplit otpauth_label_split(std::string_view label, std::optional<std::string_view> issuer);

CoreResult<OtpScan> qr_text_to_otp_accounts(std::string_view text);

std::optional<kdbx::SecureString> otp_secret_key(std::string_view url);
bool otp_same_secret(std::string_view a, std::string_view b);

CoreResult<kdbx::Uuid> twofa_group_ensure(Vault& vault);
CoreResult<kdbx::Uuid> twofa_entry_add(Vault& vault, const kdbx::Uuid& group, const OtpAccount& account);
CoreResult<void> entry_update_call(Vault& vault, const kdbx::Uuid& entry, const OtpAccount& account);

}  // namespace core
