// Readers of single JSON values, failing with the readers' texts. Instantiated for `Json` and
// `OJson`.
#pragma once

#include "app/json/read_errors.h"
#include "app/json/value.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// An unsigned integer that must fit `max`, with `kind` ("u32", "u64") in the texts.
template <class J>
ReadResult<std::uint64_t> read_unsigned(const J& value, std::uint64_t max, std::string_view kind);
// A signed integer, with "i64" in the texts.
template <class J>
ReadResult<std::int64_t> read_signed(const J& value);
template <class J>
ReadResult<bool> read_bool(const J& value);
template <class J>
ReadResult<std::string> read_string(const J& value);
// Absent (nullptr) and null give no value.
template <class J>
ReadResult<std::optional<std::string>> read_opt_string(const J* value);
template <class J>
ReadResult<std::vector<std::string>> read_string_list(const J& value);

// A unit variant: one of `names` (its position is the result) as a string, or an object with
// one such key and a null value.
template <class J>
ReadResult<std::size_t> read_unit_variant(const J& value, std::initializer_list<std::string_view> names);

// A list whose items `reader` reads.
template <class T, class J>
ReadResult<std::vector<T>> read_list(const J& value, ReadResult<T> (*reader)(const J&)) {
    if (!value.is_array()) return read_fail(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        auto r = reader(item);
        if (!r) return std::unexpected(r.error());
        out.push_back(std::move(*r));
    }
    return out;
}

}  // namespace app
