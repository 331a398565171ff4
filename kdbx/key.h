// The composite key of a database: SHA-256 of the password and/or the key file's component.
#pragma once

#include "kdbx/error.h"
#include "kdbx/model.h"

#include <optional>
#include <span>

namespace kdbx {

class CompositeKey {
public:
    void set_password(std::span<const std::uint8_t> utf8);
    // The key file's 32-byte component by the KeePass key-file rules: XML version 1.0 (Base64
    // data) and 2.0 (hex data checked against its hash), exactly 32 raw bytes, exactly 64 hex
    // characters, any other file hashed with SHA-256. Failures name the key file.
    Result<void> set_key_file(std::span<const std::uint8_t> file_bytes);
    bool empty() const { return !password_ && !key_file_; }

    // SHA-256 over the components present: password hash first, then the key file's.
    SecureBytes raw() const;

private:
    std::optional<SecureBytes> password_;  // SHA-256 of the password
    std::optional<SecureBytes> key_file_;
};

}  // namespace kdbx
