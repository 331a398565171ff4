// The block streams that carry the payload, and the header's integrity values.
//
// KDBX 3.1 (inside the encryption): hashed blocks, each a 32-bit index, the SHA-256 of its
// data, a 32-bit size and the data, ending with an empty block whose hash is zero.
// KDBX 4 (outside the encryption): HMAC blocks, each an HMAC-SHA-256, a 32-bit size and the
// data, ending with an empty block. Block i is authenticated with the key
// SHA-512(i as 64-bit little-endian ‖ HMAC key) over (i ‖ size ‖ data).
#pragma once

#include "kdbx/byte_stream.h"
#include "kdbx/error.h"
#include "kdbx/model.h"

#include <span>

namespace kdbx {

inline constexpr std::size_t kBlockSize = 1024 * 1024;

// The blocks' data read from the stream below, one block held at a time and handed on only once
// it is verified. Mismatching hashes or HMACs, wrong indices and short data are Errc::Damaged.
class HashedBlockReader final : public ByteStream {
public:
    explicit HashedBlockReader(ByteStream& in) : in_(in) {}
    Result<std::size_t> read(std::span<std::uint8_t> out) override;

private:
    Result<void> next();
    ByteStream& in_;
    SecureBytes block_;
    std::size_t at_ = 0;
    std::uint32_t index_ = 0;
    bool done_ = false;
};

class HmacBlockReader final : public ByteStream {
public:
    HmacBlockReader(ByteStream& in, std::span<const std::uint8_t> hmac_key) : in_(in), key_(hmac_key) {}
    Result<std::size_t> read(std::span<std::uint8_t> out) override;

private:
    Result<void> next();
    ByteStream& in_;
    std::span<const std::uint8_t> key_;
    SecureBytes block_;
    std::size_t at_ = 0;
    std::uint64_t index_ = 0;
    bool done_ = false;
};

// Frames what it is given into HMAC blocks of `block_size` bytes, each handed to `out` as soon
// as it is full; `finish` writes the last and the empty end block.
class HmacBlockWriter {
public:
    HmacBlockWriter(std::span<const std::uint8_t> hmac_key, ByteSink out, std::size_t block_size = kBlockSize)
        : key_(hmac_key), out_(std::move(out)), block_size_(block_size) {}
    Result<void> add(std::span<const std::uint8_t> data);
    Result<void> finish();

private:
    Result<void> emit(std::span<const std::uint8_t> block);
    std::span<const std::uint8_t> key_;
    ByteSink out_;
    std::size_t block_size_;
    SecureBytes pending_;
    std::uint64_t index_ = 0;
};

// The same over whole buffers.
Result<SecureBytes> read_hashed_blocks(std::span<const std::uint8_t> data);
SecureBytes write_hashed_blocks(std::span<const std::uint8_t> data, std::size_t block_size = kBlockSize);

// The blocks' data, in wiping memory: the payload is decrypted where it lies.
Result<SecureBytes> read_hmac_blocks(std::span<const std::uint8_t> data, std::span<const std::uint8_t> hmac_key);
Bytes write_hmac_blocks(std::span<const std::uint8_t> data, std::span<const std::uint8_t> hmac_key,
                        std::size_t block_size = kBlockSize);

// The payload cipher's key: SHA-256(master seed ‖ transformed key), both versions.
SecureBytes payload_key(std::span<const std::uint8_t> master_seed, std::span<const std::uint8_t> transformed);

// KDBX 4 keys: the 64-byte HMAC key SHA-512(master seed ‖ transformed key ‖ 0x01), and the
// header's HMAC (block index 2^64-1).
SecureBytes hmac_key(std::span<const std::uint8_t> master_seed, std::span<const std::uint8_t> transformed);
Bytes header_hmac(std::span<const std::uint8_t> header, std::span<const std::uint8_t> hmac_key);

Bytes sha256(std::span<const std::uint8_t> data);

}  // namespace kdbx
