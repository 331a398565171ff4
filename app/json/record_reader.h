// The reader of a record from its object or array of values, one field at a time. Instantiated
// for `Json` and `OJson`.
#pragma once

#include "app/json/value.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace app {

// One field of a record: its key, whether it must appear, and how its value is read.
template <class J>
struct FieldReader {
    std::string_view name;
    bool required;
    std::function<ReadResult<void>(const J&)> read;
};

// Reads a record from an object (members in iteration order, unknown keys skipped, a repeated
// known key refused, then the first missing required field named) or from an array of its
// values in declared order, of at least `min_array` and at most all fields.
template <class J>
ReadResult<void> read_record(const J& value, std::string_view record, std::span<FieldReader<J>> fields,
                             std::size_t min_array);

}  // namespace app
