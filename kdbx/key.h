// The composite key of a database: SHA-256 of the password and/or the key file's component.
#pragma once

#include "kdbx/error.h"
#include "kdbx/model.h"

#include <memory>
#include <optional>
#include <span>

namespace Botan {
class HashFunction;
}

namespace kdbx {

// Key files up to this size are read whole: only they can be XML, hex or raw keys. Larger
// ones are hashed with SHA-256, as they are read.
inline constexpr std::size_t kKeyFileParseLimit = std::size_t{1} << 20;

// Takes a key file piece by piece and keeps only what its key component needs, so that memory
// stays bounded whatever the file's size.
class KeyFileReader {
public:
    KeyFileReader();
    ~KeyFileReader();
    KeyFileReader(const KeyFileReader&) = delete;
    KeyFileReader& operator=(const KeyFileReader&) = delete;

    void update(std::span<const std::uint8_t> piece);
    // Bytes that give the same key component as the whole file: the file itself when it is
    // small, else its SHA-256, which as a 32-byte raw key is its own component.
    SecretBytes finish();

private:
    SecretBytes head_;
    std::unique_ptr<Botan::HashFunction> hash_;  // once the file passed kKeyFileParseLimit
};

class CompositeKey {
public:
    void set_password(std::span<const std::uint8_t> utf8);
    // The key file's 32-byte component by the KeePass key-file rules: XML version 1.0 (Base64
    // data) and 2.0 (hex data checked against its hash), exactly 32 raw bytes, exactly 64 hex
    // characters, any other file (and any file above kKeyFileParseLimit) hashed with SHA-256.
    Result<void> set_key_file(std::span<const std::uint8_t> file_bytes);
    bool empty() const { return !password_ && !key_file_; }

    // SHA-256 over the components present: password hash first, then the key file's.
    SecretBytes raw() const;

private:
    std::optional<SecretBytes> password_;  // SHA-256 of the password
    std::optional<SecretBytes> key_file_;
};

}  // namespace kdbx
