// The outer payload ciphers: AES-256-CBC and Twofish-CBC with PKCS#7 padding, and ChaCha20
// with a 12-byte nonce.
#pragma once

#include "kdbx/byte_stream.h"
#include "kdbx/error.h"
#include "kdbx/model.h"

#include <memory>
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

// The same as streams, a buffer's worth at a time: the plain bytes of the ciphertext read from
// `in`. A CBC stream holds its last block back until the end, where the padding is checked.
class DecryptReader final : public ByteStream {
public:
    DecryptReader(ByteStream& in, Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv);
    ~DecryptReader() override;
    Result<std::size_t> read(std::span<std::uint8_t> out) override;

private:
    struct Mode;
    Result<void> fill();
    ByteStream& in_;
    std::unique_ptr<Mode> mode_;
    std::unique_ptr<Error> failed_;  // a wrong key or IV size, found when it was made
    SecureBytes buffer_;
    std::size_t at_ = 0, end_ = 0, held_ = 0;  // handed out, decrypted, ciphertext held after it
    bool done_ = false;
};

// Encrypts what it is given and hands the ciphertext to `out` as it is made; `finish` pads.
class PayloadEncryptor {
public:
    PayloadEncryptor(Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv, ByteSink out);
    ~PayloadEncryptor();
    Result<void> add(std::span<const std::uint8_t> data);
    Result<void> finish();

private:
    struct Mode;
    std::unique_ptr<Mode> mode_;
    std::unique_ptr<Error> failed_;
    ByteSink out_;
    SecureBytes pending_;
};

}  // namespace kdbx
