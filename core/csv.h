// A small CSV reader: "," between fields, '"' around quoted fields with '""' inside for one
// quote, line breaks inside quoted fields, CRLF, LF or CR line ends, rows of any length, blank
// lines skipped. The text must be UTF-8. Cells may hold secrets and are kept in wiping strings;
// an error tells where the problem is, never what the cells hold.
#pragma once

#include "kdbx/secure_string.h"

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace core {

using CsvRecord = std::vector<kdbx::SecureString>;

enum class CsvProblem : std::uint8_t { UnterminatedQuote, TextAfterQuote, NotUtf8 };

struct CsvError {
    CsvProblem problem = CsvProblem::UnterminatedQuote;
    std::size_t record = 0;  // 1 for the first record
    std::size_t byte = 0;    // offset into the text, from 0
};

// The problem and its place, in the current language.
std::string csv_error_text(const CsvError& error);

std::expected<std::vector<CsvRecord>, CsvError> csv_read(std::string_view text);

}  // namespace core
