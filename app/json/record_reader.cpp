/*
 * Walks a JSON object or array and hands each value to the field reader that matches it by key or
 * by position, stopping at the first failure. On an object the keys already met are marked, which
 * serves both to refuse a repeat and to find a missing required field afterwards. Field readers
 * run during the walk, so those called before a failure have already had their effect.
 */
#include "app/json/record_reader.h"

#include "app/json/fault_place.h"
#include "app/json/read_errors.h"

#include <fmt/format.h>

#include <optional>
#include <type_traits>
#include <vector>

namespace app {
namespace {

// File text (`OJson`) notes where a fault lies: at the failing value, or at a repeated key. A
// fault noted by a record nested deeper stays.
template <class J>
ReadResult<void> fault_in(const J& node, ReadResult<void> failure, std::optional<std::size_t> member = std::nullopt) {
    if constexpr (std::is_same_v<J, OJson>) note_fault(node, member);
    return failure;
}

}  // namespace

template <class J>
ReadResult<void> read_record(const J& value, std::string_view record, std::span<FieldReader<J>> fields,
                             std::size_t min_array) {
    if (value.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        std::size_t member = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++member) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != it.key()) continue;
                // A `Json` object holds one value per key, so only `OJson` can fail here.
                if (seen[i]) return fault_in(value, read_fail(duplicate_field(fields[i].name)), member);
                seen[i] = true;
                if (auto r = fields[i].read(it.value()); !r) return fault_in(it.value(), r);
                break;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !seen[i]) return fault_in(value, read_fail(missing_field(fields[i].name)));
        }
        return {};
    }
    if (value.is_array()) {
        if (value.size() < min_array) {
            return fault_in(value, read_fail(invalid_length(
                                       value.size(), fmt::format("{} with {} elements", record, fields.size()))));
        }
        if (value.size() > fields.size()) {
            return fault_in(value, read_fail(invalid_length(value.size(), "fewer elements in array")));
        }
        // Fields past the end of a short array are not read and `required` is not consulted, so
        // `min_array` alone decides how many values must be present: with 3 fields and a
        // `min_array` of 2, two values pass.
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto r = fields[i].read(value[i]); !r) return fault_in(value[i], r);
        }
        return {};
    }
    return fault_in(value, read_fail(invalid_type(value, record)));
}

// The template is defined here and not in the header, so a further JSON type needs its own line to
// link.
template ReadResult<void> read_record<Json>(const Json&, std::string_view, std::span<FieldReader<Json>>, std::size_t);
template ReadResult<void> read_record<OJson>(const OJson&, std::string_view, std::span<FieldReader<OJson>>, std::size_t);

}  // namespace app
