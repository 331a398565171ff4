// Checking a native-messaging request without copying it: the request may carry secrets, so it
// is read in place in its wiping buffer, and only the span of its top-level `id` comes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace native_host {

// Deepest nesting of arrays and objects in a request, the top level counting as the first.
inline constexpr int kMaxRequestDepth = 127;

struct RequestScan {
    // Where the value of the last top-level `id` member lies in the request, when the top level
    // is an object that has one.
    std::optional<std::span<const std::uint8_t>> id;
};

// Reads the bytes as one JSON value (RFC 8259: white space around it, nothing else after it,
// strings of well-formed UTF-8 without lone surrogates, numbers that fit a double) whose arrays
// and objects nest at most kMaxRequestDepth levels. No value means the bytes are no such text.
// Works without recursion; allocates only to check a number close to the largest double.
std::optional<RequestScan> scan_request(std::span<const std::uint8_t> bytes);

}  // namespace native_host
