// Import of other password managers' CSV exports into a new group of the open vault.
#pragma once

#include "core/errors.h"
#include "core/vault_file.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

enum class CsvSource : std::uint8_t { Bitwarden, OnePassword, Chrome, Firefox, KeePassXc, LastPass, Generic };

// "Bitwarden", "OnePassword", "Chrome", "Firefox", "KeePassXc", "LastPass" or "Generic".
std::string_view csv_source_name(CsvSource source);

struct CsvImportResult {
    kdbx::Uuid group;
    std::size_t groups = 0;
    std::size_t entries = 0;
    std::size_t attachments = 0;  // a CSV file carries none
    CsvSource source = CsvSource::Generic;
};

// Reads and checks the whole file first; the vault changes only when every row could be read.
CoreResult<CsvImportResult> import_csv(Vault& vault, std::span<const std::uint8_t> bytes, std::string_view group_name);

// Which program wrote a file with these normalised (trimmed, lower-cased) header names.
CsvSource csv_detect_source(const std::vector<std::string>& headers);

// The otpauth URL for a TOTP cell (an otpauth URL, or a Base32 secret of 16 or more
// characters), or none.
std::optional<kdbx::SecureString> csv_totp_to_otp_url(std::string_view cell, std::string_view title);

}  // namespace core
