/*
 * Parses CSV text in a single pass, with one cursor that the handling of cells, records and blank
 * lines moves forward. The structure is read first and the encoding is checked afterwards on the
 * whole text, so csv_read can compare the two places and report the earlier one. The caller gets
 * either the complete list of records or one error, which csv_error_text puts into words.
 */
#include "core/csv.h"

#include "core/errors.h"
#include "core/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace core {
namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Steps over one line end (CRLF counts as one).
std::size_t skip_line_end(std::string_view text, std::size_t pos) {
    if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') return pos + 2;
    return pos + 1;
}

}  // namespace

std::string csv_error_text(const CsvError& error) {
    const Text* problem = &texts::csv_unclosed_quote;
    switch (error.problem) {
        case CsvProblem::UnterminatedQuote: problem = &texts::csv_unclosed_quote; break;
        case CsvProblem::TextAfterQuote: problem = &texts::csv_text_after_quote; break;
        case CsvProblem::NotUtf8: problem = &texts::csv_not_utf8; break;
    }
    return tr(texts::csv_fault_at, tr(*problem), error.record, error.byte);
}

std::expected<std::vector<CsvRecord>, CsvError> csv_read(std::string_view text) {
    std::vector<CsvRecord> records;
    std::vector<std::size_t> starts;  // where each record begins
    std::optional<CsvError> failure;
    std::size_t pos = 0;
    const std::size_t n = text.size();

    while (pos < n && !failure) {
        if (is_line_end(text[pos])) {  // a blank line
            pos = skip_line_end(text, pos);
            continue;
        }
        // Noted before the cells are read, so that a record which fails halfway still counts when
        // a bad byte is placed.
        starts.push_back(pos);
        CsvRecord record;
        for (;;) {
            kdbx::SecureString cell;
            // A quote opens a quoted cell just as its first byte; in ab"c it is an ordinary
            // character and is kept.
            if (pos < n && text[pos] == '"') {
                const std::size_t open = pos++;
                for (;;) {
                    const std::size_t quote = text.find('"', pos);
                    if (quote == std::string_view::npos) {
                        // The place given is the opening quote, since the search for its partner
                        // has run to the end of the text.
                        failure = CsvError{CsvProblem::UnterminatedQuote, records.size() + 1, open};
                        break;
                    }
                    cell.append(text.substr(pos, quote - pos));
                    pos = quote + 1;
                    if (pos < n && text[pos] == '"') {
                        cell.append("\"");
                        ++pos;
                        continue;
                    }
                    break;
                }
                if (failure) break;
                if (pos < n && text[pos] != ',' && !is_line_end(text[pos])) {
                    failure = CsvError{CsvProblem::TextAfterQuote, records.size() + 1, pos};
                    break;
                }
            } else {
                std::size_t end = pos;
                while (end < n && text[end] != ',' && !is_line_end(text[end])) ++end;
                cell.append(text.substr(pos, end - pos));
                pos = end;
            }
            record.push_back(std::move(cell));
            if (pos < n && text[pos] == ',') {
                // The loop goes round even when the comma ends the text, so "a," gives two cells,
                // the second empty.
                ++pos;
                continue;
            }
            if (pos < n) pos = skip_line_end(text, pos);
            break;
        }
        records.push_back(std::move(record));
    }

    // A byte that is not UTF-8 is reported when it comes before any other problem.
    const std::size_t bad = first_invalid_utf8(text);
    if (bad != std::string_view::npos && (!failure || bad < failure->byte)) {
        // Counts the starts at or before the bad byte: with starts 0 and 10, byte 12 lies in
        // record 2.
        const auto record = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), bad) - starts.begin());
        return std::unexpected(CsvError{CsvProblem::NotUtf8, std::max<std::size_t>(record, 1), bad});
    }
    if (failure) return std::unexpected(*failure);
    return records;
}

}  // namespace core
