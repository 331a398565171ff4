/*
 * Turns a JSON value that a reader refuses, or the names and counts around it, into a reason text.
 * A found value goes through one template shared by both JSON types, which quotes strings and
 * forms floating point numbers through two helpers, and the public functions set that description
 * into a fixed sentence. No state is kept, so they can be called in any order.
 */
#include "app/json/read_errors.h"

#include <fmt/format.h>

#include <cstdint>

namespace app {
namespace {

// A string as the reader quotes it in its messages: double quotes, with backslash escapes for
// quotes, backslashes and control characters.
std::string quote_text(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// A float as the reader writes it: shortest form, always with a decimal point or exponent.
std::string float_text(double d) {
    std::string s = fmt::format("{}", d);
    // fmt writes 2.0 as "2", so ".0" is put back to keep it apart from an integer. "1e+20" is left
    // alone, and the 'n' spares "nan" and "inf".
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

// Both JSON types share one `value_t`, so a single switch serves them. Arrays and objects are
// named by kind alone, without their content.
template <class J>
std::string describe(const J& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.template get<bool>());
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.template get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer:
            return fmt::format("integer `{}`", v.template get<std::int64_t>());
        case nlohmann::json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(v.template get<double>()));
        case nlohmann::json::value_t::string: return "string " + quote_text(v.template get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "bytes";
    }
}

}  // namespace

std::string describe_value(const OJson& value) { return describe(value); }
std::string describe_value(const Json& value) { return describe(value); }

std::string invalid_type(const OJson& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}
std::string invalid_type(const Json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t found, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", found, expected);
}
std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }
std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> names) {
    std::string list;
    for (auto n : names) {
        // An empty `list` marks the first name, so "a" and "b" give "`a` or `b`".
        if (!list.empty()) list += " or ";
        list += fmt::format("`{}`", n);
    }
    return fmt::format("unknown variant `{}`, expected {}", found, list);
}

}  // namespace app
