// The outer payload ciphers: AES-256-CBC and Twofish-CBC with PKCS#7 padding, and ChaCha20
// with a 12-byte nonce.
#pragma once

#include "kdbx/error.h"
#include "kdbx/model.h"

#include <span>

namespace kdbx {

// A wrong key or IV size, a ciphertext that is not a whole number of blocks, or bad padding
// fail with Errc::Crypto.
Result<SecureBytes> decrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, std::span<const std::uint8_t> data);
// The same, decrypting `data` where it lies rather than in a copy.
Result<SecureBytes> decrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, SecureBytes&& data);
Result<SecureBytes> encrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, std::span<const std::uint8_t> data);
Result<SecureBytes> encrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, SecureBytes&& data);

}  // namespace kdbx
