// Failures of the format library: a small code and a detail naming the field or step that
// failed. Details never carry decrypted content.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

namespace kdbx {

enum class Errc : std::uint8_t {
    Io,                  // reading or writing a file failed; `io` holds the system error
    UnsupportedVersion,  // a format version this library does not read; `major`/`minor` hold it
    Key,                 // the composite key could not be built or is wrong (see detail)
    Crypto,              // decryption failed: block length, padding, cipher failure
    Damaged,             // truncated data, bad header field, hash or HMAC mismatch, bad XML
    Write,               // the writer could not produce a file
    Resources,           // the file asks for more than can be had (KDF memory, sizes)
};

struct Error {
    Errc code = Errc::Damaged;
    std::string detail;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::error_code io;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Errc code, std::string detail) {
    return std::unexpected(Error{code, std::move(detail), 0, 0, {}});
}

// Key failures: the detail names the key file when the key file is at fault, and the wrong
// key otherwise ("invalid credentials"); callers classify by those words.
inline std::unexpected<Error> key_file_error(std::string detail) {
    return fail(Errc::Key, "key file: " + detail);
}

}  // namespace kdbx
