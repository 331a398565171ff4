/*
 * Turns the inner key into a positioned key stream behind the InnerStream interface.
 * make_inner_stream hashes the key, splits the digest where the cipher needs a nonce from it, and
 * hands the keyed cipher to an adapter. The adapter moves the cipher and `position_` together, so
 * position() can later be given to seek().
 */
#include "kdbx/inner_stream.h"

#include <botan/hash.h>
#include <botan/stream_cipher.h>

namespace kdbx {
namespace {

class BotanStream final : public InnerStream {
public:
    explicit BotanStream(std::unique_ptr<Botan::StreamCipher> cipher) : cipher_(std::move(cipher)) {}
    void apply(std::span<std::uint8_t> data) override {
        // XOR in place: the same call masks and unmasks, provided both start at the same position.
        cipher_->cipher1(data.data(), data.size());
        position_ += data.size();
    }
    void seek(std::uint64_t offset) override {
        cipher_->seek(offset);
        position_ = offset;
    }

private:
    std::unique_ptr<Botan::StreamCipher> cipher_;
};

class NullStream final : public InnerStream {
public:
    // Counts bytes too, so position() advances as with a real cipher.
    void apply(std::span<std::uint8_t> data) override { position_ += data.size(); }
    void seek(std::uint64_t offset) override { position_ = offset; }
};

}  // namespace

std::unique_ptr<InnerStream> make_inner_stream(InnerCipher cipher, std::span<const std::uint8_t> key) {
    switch (cipher) {
    case InnerCipher::Salsa20: {
        static constexpr std::uint8_t nonce[8] = {0xE8, 0x30, 0x09, 0x4B, 0x97, 0x20, 0x5D, 0x2A};
        auto hashed = Botan::HashFunction::create_or_throw("SHA-256")->process(key.data(), key.size());
        auto salsa = Botan::StreamCipher::create_or_throw("Salsa20");
        salsa->set_key(hashed);
        salsa->set_iv(nonce, sizeof nonce);
        return std::make_unique<BotanStream>(std::move(salsa));
    }
    case InnerCipher::ChaCha20: {
        auto hashed = Botan::HashFunction::create_or_throw("SHA-512")->process(key.data(), key.size());
        auto chacha = Botan::StreamCipher::create_or_throw("ChaCha(20)");
        chacha->set_key(hashed.data(), 32);
        // Of the 64 digest bytes, 0-31 are the key and 32-43 the nonce; the last 20 go unused.
        chacha->set_iv(hashed.data() + 32, 12);
        return std::make_unique<BotanStream>(std::move(chacha));
    }
    case InnerCipher::None:
        break;
    }
    return std::make_unique<NullStream>();
}

}  // namespace kdbx
