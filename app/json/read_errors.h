// The failure texts of the JSON readers, with the found value described as the interface
// receives it.
#pragma once

#include "app/json/value.h"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace app {

// The description of a found value: "null", "boolean `true`", "integer `-1`",
// "floating point `2.5`", "string \"text\"", "sequence" or "map".
std::string describe_value(const OJson& value);
std::string describe_value(const Json& value);

std::string invalid_type(const OJson& found, std::string_view expected);
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t found, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> names);

}  // namespace app
