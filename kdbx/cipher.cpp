#include "kdbx/cipher.h"

#include "kdbx/header.h"

#include <botan/cipher_mode.h>
#include <botan/stream_cipher.h>

namespace kdbx {
namespace {

// Runs the cipher over `buffer` where it lies.
Result<SecureBytes> run(Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                        SecureBytes buffer, bool encrypt) {
    if (key.size() != 32) return fail(Errc::Crypto, "cipher: the key has a wrong size");
    if (iv.size() != cipher_iv_size(cipher)) return fail(Errc::Crypto, "cipher: the IV has a wrong size");
    try {
        if (cipher == Cipher::ChaCha20) {
            auto chacha = Botan::StreamCipher::create_or_throw("ChaCha(20)");
            chacha->set_key(key.data(), key.size());
            chacha->set_iv(iv.data(), iv.size());
            chacha->cipher1(buffer.data(), buffer.size());
            return buffer;
        }
        if (!encrypt && buffer.size() % 16 != 0)
            return fail(Errc::Crypto, "cipher: the encrypted data is not a whole number of blocks");
        const char* name = cipher == Cipher::Twofish ? "Twofish/CBC/PKCS7" : "AES-256/CBC/PKCS7";
        auto mode = Botan::Cipher_Mode::create_or_throw(name, encrypt ? Botan::ENCRYPTION : Botan::DECRYPTION);
        mode->set_key(key.data(), key.size());
        mode->start(iv.data(), iv.size());
        mode->finish(buffer);
        return buffer;
    } catch (const std::exception&) {
        return fail(Errc::Crypto, encrypt ? "cipher: encryption failed" : "cipher: decryption failed (padding)");
    }
}

}  // namespace

Result<SecureBytes> decrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, std::span<const std::uint8_t> data) {
    return run(cipher, key, iv, SecureBytes(data.begin(), data.end()), false);
}

Result<SecureBytes> decrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, SecureBytes&& data) {
    return run(cipher, key, iv, std::move(data), false);
}

Result<SecureBytes> encrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, std::span<const std::uint8_t> data) {
    return encrypt_payload(cipher, key, iv, SecureBytes(data.begin(), data.end()));
}

Result<SecureBytes> encrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, SecureBytes&& data) {
    auto out = run(cipher, key, iv, std::move(data), true);
    if (!out) return fail(Errc::Write, out.error().detail);
    return out;
}

}  // namespace kdbx
