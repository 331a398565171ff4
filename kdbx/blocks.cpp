/*
 * Splits a payload into checked blocks and joins such blocks again, and derives the keys and tags
 * this needs. Both readers work alike: `read` hands out bytes of the held block and, once that is
 * used up, has `next` load and check another, until the empty end block sets done_. The HMAC
 * writer goes the other way, collecting input until a block is full and passing it to `emit`.
 * Reader and writer each count blocks from 0, and the count goes into the tags, so both sides must
 * advance it once per block. The whole-buffer functions are built on these classes, except
 * write_hashed_blocks, which frames its data itself.
 */
#include "kdbx/blocks.h"

#include "kdbx/bytes.h"

#include <botan/hash.h>
#include <botan/mac.h>
#include <botan/mem_ops.h>

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>

namespace kdbx {
namespace {

void put_index(std::uint8_t (&out)[8], std::uint64_t index) {
    // Shifting gives little-endian order on any machine: index 258 becomes 02 01 and six zero
    // bytes.
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(index >> (8 * i));
}

// HMAC-SHA-256 keyed by SHA-512(index ‖ key) over the concatenated parts.
Bytes keyed_hmac(std::uint64_t index, std::span<const std::uint8_t> key,
                 std::initializer_list<std::span<const std::uint8_t>> parts) {
    auto sha512 = Botan::HashFunction::create_or_throw("SHA-512");
    std::uint8_t index_le[8];
    put_index(index_le, index);
    sha512->update(index_le, sizeof index_le);
    sha512->update(key.data(), key.size());
    // The 64 bytes of a SHA-512 result are exactly one block of HMAC-SHA-256, so the MAC takes the
    // key as it is, without hashing it first.
    const SecureBytes block_key = sha512->final();
    auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
    mac->set_key(block_key);
    for (const auto& part : parts) mac->update(part.data(), part.size());
    const auto tag = mac->final();
    return Bytes(tag.begin(), tag.end());
}

// A block's tag also covers its index, so blocks cannot be reordered.
Bytes block_hmac(std::uint64_t index, std::span<const std::uint8_t> key, std::span<const std::uint8_t> size,
                 std::span<const std::uint8_t> data) {
    std::uint8_t index_le[8];
    put_index(index_le, index);
    return keyed_hmac(index, key, {index_le, size, data});
}

}  // namespace

Bytes sha256(std::span<const std::uint8_t> data) {
    const auto h = Botan::HashFunction::create_or_throw("SHA-256")->process(data.data(), data.size());
    return Bytes(h.begin(), h.end());
}

namespace {

// Hands out what is left of a verified block.
std::size_t hand_out(const SecureBytes& block, std::size_t& at, std::span<std::uint8_t> out) {
    // Gives 0 once the block is used up. After the end block, which is empty, that 0 is how the
    // caller learns that the stream is over.
    const std::size_t n = std::min(out.size(), block.size() - at);
    std::copy_n(block.data() + at, n, out.data());
    at += n;
    return n;
}

// Everything a block stream gives, gathered.
Result<SecureBytes> gather(ByteStream& blocks) {
    SecureBytes out;
    for (;;) {
        const std::size_t at = out.size();
        // Grows by a full step, then cuts back to what came, as a read may be short. A last block
        // of 10 bytes leaves 10 here; the next round grows again, gets 0 and cuts back to 10.
        out.resize(at + kBlockSize);
        auto n = blocks.read(std::span(out).subspan(at));
        if (!n) return std::unexpected(n.error());
        out.resize(at + *n);
        if (*n == 0) return out;
    }
}

}  // namespace

Result<void> HashedBlockReader::next() {
    // Index, hash and size, in the order they are stored: bytes 0 to 3, 4 to 35 and 36 to 39.
    std::uint8_t head[4 + 32 + 4];
    if (auto r = read_exact(in_, std::span(head).first(4), "hashed block index"); !r) return r;
    if (load_le<std::uint32_t>(std::span(head).first(4)) != index_)
        return fail(Errc::Damaged, fmt::format("hashed block {}: wrong index", index_));
    if (auto r = read_exact(in_, std::span(head).subspan(4, 32), "hashed block hash"); !r) return r;
    if (auto r = read_exact(in_, std::span(head).subspan(36, 4), "hashed block size"); !r) return r;
    const auto size = load_le<std::uint32_t>(std::span(head).subspan(36, 4));
    const auto hash = std::span(head).subspan(4, 32);
    if (auto r = read_sized(in_, block_, size, fmt::format("hashed block {}", index_)); !r) return r;
    at_ = 0;
    if (size == 0) {
        // The end block carries 32 zero bytes, not the SHA-256 of empty data, so it has to be
        // handled before the general comparison below.
        if (!std::all_of(hash.begin(), hash.end(), [](std::uint8_t b) { return b == 0; }))
            return fail(Errc::Damaged, "hashed block stream: the final block's hash is not zero");
        done_ = true;
        return {};
    }
    const Bytes actual = sha256(block_);
    if (!std::equal(actual.begin(), actual.end(), hash.begin()))
        return fail(Errc::Damaged, fmt::format("hashed block {}: hash mismatch", index_));
    ++index_;
    return {};
}

Result<std::size_t> HashedBlockReader::read(std::span<std::uint8_t> out) {
    // One pass is enough: `next` either loads a block with data or sets done_. From then on the
    // stream below is not touched again, and further calls give 0.
    while (at_ == block_.size() && !done_) {
        if (auto r = next(); !r) return std::unexpected(r.error());
    }
    return hand_out(block_, at_, out);
}

Result<void> HmacBlockReader::next() {
    std::uint8_t head[32 + 4];
    if (auto r = read_exact(in_, std::span(head).first(32), "HMAC block tag"); !r) return r;
    if (auto r = read_exact(in_, std::span(head).subspan(32), "HMAC block size"); !r) return r;
    const auto size_bytes = std::span<const std::uint8_t>(head).subspan(32);
    const auto size = load_le<std::uint32_t>(size_bytes);
    // The tag covers the data, so the block must be read in full, by a size not yet verified,
    // before the tag can be checked.
    if (auto r = read_sized(in_, block_, size, fmt::format("HMAC block {}", index_)); !r) return r;
    at_ = 0;
    const Bytes actual = block_hmac(index_, key_, size_bytes, block_);
    if (!Botan::constant_time_compare(actual.data(), head, 32))
        return fail(Errc::Damaged, fmt::format("HMAC block {}: integrity check failed", index_));
    ++index_;
    // Set only after the tag has matched, so the end block is authenticated too, and a stream cut
    // off between two blocks does not pass for a complete one.
    done_ = size == 0;
    return {};
}

Result<std::size_t> HmacBlockReader::read(std::span<std::uint8_t> out) {
    while (at_ == block_.size() && !done_) {
        if (auto r = next(); !r) return std::unexpected(r.error());
    }
    return hand_out(block_, at_, out);
}

Result<void> HmacBlockWriter::emit(std::span<const std::uint8_t> block) {
    Bytes size;
    put_le(size, static_cast<std::uint32_t>(block.size()));
    // The end block also takes an index, the one after the last data block, as the reader expects.
    const Bytes tag = block_hmac(index_++, key_, size, block);
    if (auto r = out_(tag); !r) return r;
    if (auto r = out_(size); !r) return r;
    return block.empty() ? Result<void>{} : out_(block);
}

Result<void> HmacBlockWriter::add(std::span<const std::uint8_t> data) {
    // Whole blocks go straight from the caller's buffer; only a partial one is copied.
    if (!pending_.empty()) {
        // With blocks of 4 bytes, 3 of them pending and 6 coming in, 1 byte completes the pending
        // block, the loop below emits 4 directly, and 1 stays pending. How the data is divided
        // among calls therefore does not change the blocks.
        const std::size_t n = std::min(data.size(), block_size_ - pending_.size());
        pending_.insert(pending_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
        data = data.subspan(n);
        if (pending_.size() < block_size_) return {};
        if (auto r = emit(pending_); !r) return r;
        pending_.clear();
    }
    for (; data.size() >= block_size_; data = data.subspan(block_size_)) {
        if (auto r = emit(data.first(block_size_)); !r) return r;
    }
    pending_.assign(data.begin(), data.end());
    return {};
}

// To be called once, after the last `add`: every call writes an end block. Data that fills its
// blocks exactly leaves nothing pending, and then only the end block is written.
Result<void> HmacBlockWriter::finish() {
    if (!pending_.empty()) {
        if (auto r = emit(pending_); !r) return r;
        pending_.clear();
    }
    return emit({});
}

// Reading stops at the end block; bytes after it are neither read nor reported.
Result<SecureBytes> read_hashed_blocks(std::span<const std::uint8_t> data) {
    FileInput in(data);
    HashedBlockReader blocks(in);
    return gather(blocks);
}

SecureBytes write_hashed_blocks(std::span<const std::uint8_t> data, std::size_t block_size) {
    SecureBytes out;
    // Each block adds 40 bytes (4 + 32 + 4), and the 2 allows for a partial block and the end
    // block: 10 bytes in blocks of 4 make 10 / 4 + 2 = 4 blocks, 170 bytes in all. block_size must
    // be above zero, as it divides here and advances the loop.
    out.reserve(data.size() + (data.size() / block_size + 2) * 40);
    std::uint32_t index = 0;
    for (std::size_t pos = 0; pos < data.size(); pos += block_size, ++index) {
        const auto block = data.subspan(pos, std::min(block_size, data.size() - pos));
        put_le(out, index);
        put_bytes(out, sha256(block));
        put_le(out, static_cast<std::uint32_t>(block.size()));
        put_bytes(out, block);
    }
    put_le(out, index);
    out.insert(out.end(), 32, 0);
    put_le(out, std::uint32_t{0});
    return out;
}

Result<SecureBytes> read_hmac_blocks(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key) {
    FileInput in(data);
    HmacBlockReader blocks(in, key);
    return gather(blocks);
}

Bytes write_hmac_blocks(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key,
                        std::size_t block_size) {
    Bytes out;
    out.reserve(data.size() + (data.size() / block_size + 2) * 36);
    // This sink reports no error, and `add` and `finish` only pass on what the sink reports, so
    // their results can be dropped below.
    HmacBlockWriter blocks(key, [&out](std::span<const std::uint8_t> piece) -> Result<void> {
        put_bytes(out, piece);
        return {};
    }, block_size);
    (void)blocks.add(data);
    (void)blocks.finish();
    return out;
}

SecureBytes payload_key(std::span<const std::uint8_t> master_seed, std::span<const std::uint8_t> transformed) {
    auto sha = Botan::HashFunction::create_or_throw("SHA-256");
    sha->update(master_seed.data(), master_seed.size());
    sha->update(transformed.data(), transformed.size());
    return sha->final();
}

SecureBytes hmac_key(std::span<const std::uint8_t> master_seed, std::span<const std::uint8_t> transformed) {
    auto sha512 = Botan::HashFunction::create_or_throw("SHA-512");
    sha512->update(master_seed.data(), master_seed.size());
    sha512->update(transformed.data(), transformed.size());
    sha512->update(std::uint8_t{1});
    return sha512->final();
}

Bytes header_hmac(std::span<const std::uint8_t> header, std::span<const std::uint8_t> key) {
    // All bits set, an index far beyond what blocks counted from 0 reach, which keeps the header's
    // key apart from theirs. Unlike in block_hmac, the index goes into the key only, not into the
    // message.
    return keyed_hmac(~std::uint64_t{0}, key, {header});
}

}  // namespace kdbx
