/*
 * Checks the stored kind of a single JSON value, then takes it out as a C++ value or returns a
 * reason text. Kinds are not converted into each other: 1.0 is refused as an integer and "1" as a
 * number. An integer outside the range gives an "invalid value" text, a value of another kind an
 * "invalid type" text. The optional and list readers build on the string reader and pass its text
 * on unchanged.
 */
#include "app/json/value_readers.h"

#include "app/json/read_errors.h"

#include <limits>

namespace app {

template <class J>
ReadResult<std::uint64_t> read_unsigned(const J& value, std::uint64_t max, std::string_view kind) {
    // The parser stores whole numbers without a minus sign as unsigned, and `is_number_integer` is
    // true for signed and unsigned alike, so this test must come first. With `max` 4294967295, the
    // value 4294967296 fails the range check, and -1 fails at the second test.
    if (value.is_number_unsigned()) {
        auto n = value.template get<std::uint64_t>();
        if (n > max) return read_fail(invalid_value(describe_value(value), kind));
        return n;
    }
    if (value.is_number_integer()) return read_fail(invalid_value(describe_value(value), kind));
    return read_fail(invalid_type(value, kind));
}

template <class J>
ReadResult<std::int64_t> read_signed(const J& value) {
    if (value.is_number_unsigned()) {
        // Compared as unsigned before the conversion, since 9223372036854775808 would turn
        // negative as an `int64_t`.
        if (value.template get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
            return read_fail(invalid_value(describe_value(value), "i64"));
        }
        return value.template get<std::int64_t>();
    }
    if (value.is_number_integer()) return value.template get<std::int64_t>();
    return read_fail(invalid_type(value, "i64"));
}

template <class J>
ReadResult<bool> read_bool(const J& value) {
    if (!value.is_boolean()) return read_fail(invalid_type(value, "a boolean"));
    return value.template get<bool>();
}

template <class J>
ReadResult<std::string> read_string(const J& value) {
    if (!value.is_string()) return read_fail(invalid_type(value, "a string"));
    return value.template get<std::string>();
}

template <class J>
ReadResult<std::optional<std::string>> read_opt_string(const J* value) {
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
    auto s = read_string(*value);
    if (!s) return std::unexpected(s.error());
    return std::optional<std::string>(std::move(*s));
}

template <class J>
ReadResult<std::vector<std::string>> read_string_list(const J& value) {
    return read_list(value, &read_string<J>);
}

template <class J>
ReadResult<std::size_t> read_unit_variant(const J& value, std::initializer_list<std::string_view> names) {
    auto pick = [&](const std::string& found) -> ReadResult<std::size_t> {
        std::size_t i = 0;
        for (auto n : names) {
            if (n == found) return i;
            ++i;
        }
        return read_fail(unknown_variant(found, names));
    };
    if (value.is_string()) return pick(value.template get_ref<const std::string&>());
    if (value.is_object()) {
        if (value.size() != 1) return read_fail(invalid_value("map", "map with a single key"));
        auto it = value.begin();
        // The key is judged before its value, so an unknown name is reported even when the value
        // is not null. With the names "a" and "b", {"b": null} gives 1, and {"b": 2} gives
        // "invalid type: integer `2`, expected unit variant".
        auto chosen = pick(it.key());
        if (!chosen) return chosen;
        if (!it.value().is_null()) return read_fail(invalid_type(it.value(), "unit variant"));
        return chosen;
    }
    return read_fail(invalid_type(value, "string or map"));
}

// The definitions live in this file, so a reader template added above needs a line here, or its
// callers fail to link.
#define APP_INSTANTIATE_READERS(J)                                                                      \
    template ReadResult<std::uint64_t> read_unsigned<J>(const J&, std::uint64_t, std::string_view);    \
    template ReadResult<std::int64_t> read_signed<J>(const J&);                                        \
    template ReadResult<bool> read_bool<J>(const J&);                                                  \
    template ReadResult<std::string> read_string<J>(const J&);                                         \
    template ReadResult<std::optional<std::string>> read_opt_string<J>(const J*);                      \
    template ReadResult<std::vector<std::string>> read_string_list<J>(const J&);                       \
    template ReadResult<std::size_t> read_unit_variant<J>(const J&, std::initializer_list<std::string_view>);
APP_INSTANTIATE_READERS(Json)
APP_INSTANTIATE_READERS(OJson)
#undef APP_INSTANTIATE_READERS

}  // namespace app
