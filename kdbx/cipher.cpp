/*
 * Encrypts and decrypts payloads with Botan, either a whole buffer at once or piece by piece. The
 * whole-buffer functions all end in run(), which works in place. The streaming classes share the
 * same set-up helpers but keep a cipher object between calls, so their pieces must come in order.
 * ChaCha20 can work on any number of bytes, while the CBC modes take whole 16-byte blocks and
 * treat the last one apart for its padding; most of the buffer handling comes from that
 * difference.
 */
#include "kdbx/cipher.h"

#include "kdbx/header.h"

#include <botan/cipher_mode.h>
#include <botan/stream_cipher.h>

#include <algorithm>
#include <optional>

namespace kdbx {
namespace {

// Gives a mode already keyed and started on the IV, good for one message: any number of process()
// calls, then one finish(). Any cipher but Twofish gets AES here, so ChaCha20 has to be branched
// off before the call.
std::unique_ptr<Botan::Cipher_Mode> cbc_mode(Cipher cipher, std::span<const std::uint8_t> key,
                                             std::span<const std::uint8_t> iv, bool encrypt) {
    const char* name = cipher == Cipher::Twofish ? "Twofish/CBC/PKCS7" : "AES-256/CBC/PKCS7";
    auto mode = Botan::Cipher_Mode::create_or_throw(name, encrypt ? Botan::ENCRYPTION : Botan::DECRYPTION);
    mode->set_key(key.data(), key.size());
    mode->start(iv.data(), iv.size());
    return mode;
}

// The key stream's position lives in the object, so one object must serve all pieces of a message
// in order.
std::unique_ptr<Botan::StreamCipher> chacha(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv) {
    auto c = Botan::StreamCipher::create_or_throw("ChaCha(20)");
    c->set_key(key.data(), key.size());
    c->set_iv(iv.data(), iv.size());
    return c;
}

// Checked before Botan sees the values, so that a wrong size is answered by name rather than as a
// general exception. No value means that both sizes fit.
std::optional<Error> bad_sizes(Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv) {
    if (key.size() != 32) return fail(Errc::Crypto, "cipher: the key has a wrong size").error();
    if (iv.size() != cipher_iv_size(cipher)) return fail(Errc::Crypto, "cipher: the IV has a wrong size").error();
    return std::nullopt;
}

constexpr std::string_view kNotWholeBlocks = "cipher: the encrypted data is not a whole number of blocks";

// Runs the cipher over `buffer` where it lies.
Result<SecureBytes> run(Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                        SecureBytes buffer, bool encrypt) {
    if (auto e = bad_sizes(cipher, key, iv)) return std::unexpected(std::move(*e));
    try {
        if (cipher == Cipher::ChaCha20) {
            chacha(key, iv)->cipher1(buffer.data(), buffer.size());
            return buffer;
        }
        // Checked apart from finish() so that a cut-off ciphertext is not reported as bad padding.
        // When encrypting, any length will do: padding adds 1 to 16 bytes, so 32 bytes become 48
        // and 35 also become 48.
        if (!encrypt && buffer.size() % 16 != 0) return fail(Errc::Crypto, std::string(kNotWholeBlocks));
        cbc_mode(cipher, key, iv, encrypt)->finish(buffer);
        return buffer;
    } catch (const std::bad_alloc&) {
        // Comes before the handler for std::exception, from which std::bad_alloc derives; the
        // other way round, lack of memory would be reported as a cipher failure.
        return fail(Errc::NoMemory, "cipher: not enough memory");
    } catch (const std::exception&) {
        return fail(Errc::Crypto, encrypt ? "cipher: encryption failed" : "cipher: decryption failed (padding)");
    }
}

}  // namespace

Result<SecureBytes> decrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, std::span<const std::uint8_t> data) {
    // The copy is needed because run() overwrites its buffer, and the caller's bytes are const.
    return run(cipher, key, iv, SecureBytes(data.begin(), data.end()), false);
}

Result<SecureBytes> decrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, SecureBytes&& data) {
    return run(cipher, key, iv, std::move(data), false);
}

Result<SecureBytes> encrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, std::span<const std::uint8_t> data) {
    // The copy is a temporary, so this picks the overload below that takes SecureBytes&&, not
    // itself.
    return encrypt_payload(cipher, key, iv, SecureBytes(data.begin(), data.end()));
}

Result<SecureBytes> encrypt_payload(Cipher cipher, std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> iv, SecureBytes&& data) {
    auto out = run(cipher, key, iv, std::move(data), true);
    // Each failure of run() turns into Errc::Write here, a wrong key size or lack of memory
    // included; the detail alone tells them apart.
    if (!out) return fail(Errc::Write, out.error().detail);
    return out;
}

}  // namespace kdbx

namespace kdbx {

// One of the two kinds of cipher, set up.
struct DecryptReader::Mode {
    std::unique_ptr<Botan::Cipher_Mode> cbc;
    std::unique_ptr<Botan::StreamCipher> stream;
};
// Has the same member names as the reader's Mode because make_mode fills either type through them.
// One of the two pointers is set, and the methods test `stream` to know which.
struct PayloadEncryptor::Mode {
    std::unique_ptr<Botan::Cipher_Mode> cbc;
    std::unique_ptr<Botan::StreamCipher> stream;
};

namespace {

constexpr std::size_t kCipherBuffer = std::size_t{1} << 20;
// The first read is small, so that a small file costs no more memory than it holds.
constexpr std::size_t kFirstCipherBuffer = std::size_t{64} << 10;

template <class M>
std::unique_ptr<M> make_mode(Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                             bool encrypt, std::unique_ptr<Error>& failed) {
    if (auto e = bad_sizes(cipher, key, iv)) {
        failed = std::make_unique<Error>(std::move(*e));
        return nullptr;
    }
    auto m = std::make_unique<M>();
    if (cipher == Cipher::ChaCha20)
        m->stream = chacha(key, iv);
    else
        m->cbc = cbc_mode(cipher, key, iv, encrypt);
    return m;
}

}  // namespace

DecryptReader::DecryptReader(ByteStream& in, Cipher cipher, std::span<const std::uint8_t> key,
                             std::span<const std::uint8_t> iv)
    : in_(in), mode_(make_mode<Mode>(cipher, key, iv, false, failed_)) {}

// Defined here, where Mode is complete, as the unique_ptr to it needs that for deletion.
DecryptReader::~DecryptReader() = default;

// Reads the next buffer of ciphertext after what is held and decrypts what may be: all of it for
// the stream cipher, for CBC all whole blocks but the last until the stream ends.
Result<void> DecryptReader::fill() {
    // The extra 16 bytes are room for the block held back by the previous call, so a full CBC
    // round still decrypts a round 64 KiB or 1 MiB.
    const std::size_t want = (buffer_.empty() ? kFirstCipherBuffer : kCipherBuffer) + 16;
    if (buffer_.size() < want) buffer_.resize(want);
    std::copy_n(buffer_.data() + end_, held_, buffer_.data());
    auto got = read_up_to(in_, std::span(buffer_).subspan(held_));
    if (!got) return std::unexpected(got.error());
    const std::size_t have = held_ + *got;
    // read_up_to() stops short only at the end of the stream. A stream that ends exactly where the
    // buffer does is noticed one call later, when nothing follows the held bytes.
    const bool ended = have < buffer_.size();
    at_ = 0;
    try {
        if (mode_->stream) {
            mode_->stream->cipher1(buffer_.data(), have);
            end_ = have;
            held_ = 0;
        } else if (!ended) {
            // Taking 1 off first keeps a block back even when `have` is a multiple of 16: with
            // 65,552 bytes, 65,551 / 16 * 16 = 65,536 are decrypted and 16 are held.
            end_ = (have - 1) / 16 * 16;  // at least one whole block stays for the end
            held_ = have - end_;
            mode_->cbc->process(buffer_.data(), end_);
        } else {
            if (have % 16 != 0) return fail(Errc::Crypto, std::string(kNotWholeBlocks));
            // finish() strips the padding by shrinking the vector it is given, so the last bytes
            // go through one of their own and buffer_ keeps its size.
            SecureBytes last(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(have));
            mode_->cbc->finish(last);
            std::copy(last.begin(), last.end(), buffer_.begin());
            // May be 0, when the final block was nothing but padding; read() then answers 0
            // because done_ is set.
            end_ = last.size();
            held_ = 0;
        }
    } catch (const std::bad_alloc&) {
        return fail(Errc::NoMemory, "cipher: not enough memory");
    } catch (const std::exception&) {
        return fail(Errc::Crypto, "cipher: decryption failed (padding)");
    }
    done_ = ended;
    return {};
}

Result<std::size_t> DecryptReader::read(std::span<std::uint8_t> out) {
    if (failed_) return std::unexpected(*failed_);
    // Refills only once everything decrypted has been handed out, since fill() overwrites the
    // buffer from its start. Bad padding shows up here last, after earlier plain bytes have
    // already gone to the caller.
    while (at_ == end_ && !done_) {
        if (auto r = fill(); !r) {
            // Kept so that later reads repeat the same error instead of going on with a cipher
            // stopped midway.
            failed_ = std::make_unique<Error>(r.error());
            return std::unexpected(r.error());
        }
    }
    const std::size_t n = std::min(out.size(), end_ - at_);
    std::copy_n(buffer_.data() + at_, n, out.data());
    at_ += n;
    return n;
}

PayloadEncryptor::PayloadEncryptor(Cipher cipher, std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                   ByteSink out)
    : mode_(make_mode<Mode>(cipher, key, iv, true, failed_)), out_(std::move(out)) {}

PayloadEncryptor::~PayloadEncryptor() = default;

Result<void> PayloadEncryptor::add(std::span<const std::uint8_t> data) {
    if (failed_) return fail(Errc::Write, failed_->detail);
    // What comes is encrypted at once, but for the part of a block that the next data or the
    // padding completes, so that the encryption of a stream's pieces keeps up with them.
    const std::size_t unit = mode_->stream ? 1 : mode_->cbc->update_granularity();
    while (!data.empty()) {
        // pending_ never grows past 1 MiB; a larger `data` takes several rounds.
        const std::size_t n = std::min(data.size(), kCipherBuffer - pending_.size());
        pending_.insert(pending_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        data = data.subspan(n);
        // With a unit of 16, 5 bytes left over and 30 new ones make 35, of which 32 are encrypted
        // now and 3 wait.
        const std::size_t whole = pending_.size() / unit * unit;
        if (whole == 0) continue;
        if (mode_->stream)
            mode_->stream->cipher1(pending_.data(), whole);
        else
            mode_->cbc->process(pending_.data(), whole);
        // When the sink fails, pending_ still holds bytes that are already encrypted, so the
        // encryptor must not be used any further.
        if (auto r = out_(std::span<const std::uint8_t>(pending_).first(whole)); !r) return r;
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(whole));
    }
    return {};
}

// To be called once, after the last add(). CBC writes padding even when nothing is pending, as a
// full block of 16 bytes; for ChaCha20 nothing is ever left over and the sink is handed an empty
// span.
Result<void> PayloadEncryptor::finish() {
    if (failed_) return fail(Errc::Write, failed_->detail);
    try {
        if (mode_->stream)
            mode_->stream->cipher1(pending_.data(), pending_.size());
        else
            mode_->cbc->finish(pending_);
    } catch (const std::bad_alloc&) {
        return fail(Errc::NoMemory, "cipher: not enough memory");
    } catch (const std::exception&) {
        return fail(Errc::Write, "cipher: encryption failed");
    }
    auto r = out_(pending_);
    pending_.clear();
    return r;
}

}  // namespace kdbx
