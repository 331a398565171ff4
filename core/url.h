// URL parsing (libcurl's URL API) and the form encoding of query strings, which is our own.
#pragma once

#include "kdbx/secure_string.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The parts of a parsed URL as they stand in the text (not decoded). The query may carry a
// secret (otpauth URLs), so it is kept in a wiping string.
struct ParsedUrl {
    std::string scheme;  // lower-case
    std::optional<std::string> host;
    std::string path;
    kdbx::SecureString query;  // without the "?"
};

// Parses an absolute URL of any scheme.
// Spaces are accepted as they are.
std::optional<ParsedUrl> parse_url(std::string_view text);

// Decodes a form value: "+" becomes a blank, percent sequences are decoded as UTF-8 and
// invalid sequences become U+FFFD.
std::string form_decode(std::string_view text);

struct QueryParam {
    std::string name;
    kdbx::SecureString value;
};

// The query's parameters in order, names and values form-decoded.
std::vector<QueryParam> parse_query(std::string_view query);

}  // namespace core
