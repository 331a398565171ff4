// Reading and writing whole byte ranges on file descriptors, retrying interrupted calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace native_host {

// Writes all of `bytes`; false on a failure, with errno telling which.
bool write_all(int fd, std::string_view bytes);

// Reads at least one byte into `to`; 0 at the end of the input or on a failure (errno then
// tells which: 0 for the end).
std::size_t read_some(int fd, std::uint8_t* to, std::size_t size);

}  // namespace native_host
