// Failures of the format library: a typed code and a detail naming the field or step that
// failed. Callers decide by the code (and its typed payload), never by the detail's words;
// details never carry decrypted content.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

namespace kdbx {

enum class Errc : std::uint8_t {
    Io,                  // reading or writing a file failed; `io` holds the system error
    NotKdbx,             // the signature is not a KeePass one
    Kdb1,                // a KeePass 1.x (KDB) file
    UnsupportedVersion,  // a format version this library does not read; `major`/`minor` hold it
    NoKey,               // the composite key has neither a password nor a key file
    BadKeyFile,          // the key file cannot be turned into a key component
    WrongKey,            // the key does not open the file
    Crypto,              // decryption failed: block length, padding, cipher failure
    Damaged,             // truncated data, bad header field, hash or HMAC mismatch, bad XML
    Write,               // the writer could not produce a file
    Resources,           // the file asks for more than can be had (KDF memory, sizes)
    KdfTooSlow,          // deriving the key would take longer than allowed; `kdf` says why
    TooLarge,            // compressed content inflates beyond the limit (kDefaultInflateLimit)
    NoMemory,            // memory or a thread could not be had while working; nothing was produced
};

// The KDF setting that a refusal names.
enum class KdfSetting : std::uint8_t { AesRounds, Argon2Iterations, Argon2Memory, Argon2Parallelism };

// Why KDF settings were refused before deriving: the setting at fault, its value as the file
// holds it, and the estimated time in seconds (KdfTooSlow; 0 when memory is out of reach).
struct KdfRefusal {
    KdfSetting setting = KdfSetting::AesRounds;
    std::uint64_t value = 0;
    std::uint64_t seconds = 0;
};

struct Error {
    Errc code = Errc::Damaged;
    std::string detail;
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::error_code io;
    std::optional<KdfRefusal> kdf;  // KdfTooSlow, and Resources when KDF memory is refused
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Errc code, std::string detail) {
    return std::unexpected(Error{code, std::move(detail), 0, 0, {}, {}});
}

inline std::unexpected<Error> key_file_error(std::string detail) {
    return fail(Errc::BadKeyFile, "key file: " + detail);
}

}  // namespace kdbx
