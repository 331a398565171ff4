#include "kdbx/blocks.h"

#include "kdbx/bytes.h"

#include <botan/hash.h>
#include <botan/mac.h>
#include <botan/mem_ops.h>

#include <algorithm>
#include <initializer_list>

namespace kdbx {
namespace {

void put_index(std::uint8_t (&out)[8], std::uint64_t index) {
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

Result<SecureBytes> read_hashed_blocks(std::span<const std::uint8_t> data) {
    ByteReader in(data);
    SecureBytes out;
    out.reserve(data.size());  // the output is never larger than the input: no regrowth copies
    for (std::uint32_t expected = 0;; ++expected) {
        auto index = in.get<std::uint32_t>("hashed block index");
        if (!index) return std::unexpected(index.error());
        if (*index != expected) return fail(Errc::Damaged, fmt::format("hashed block {}: wrong index", expected));
        auto hash = in.take(32, "hashed block hash");
        if (!hash) return std::unexpected(hash.error());
        auto size = in.get<std::uint32_t>("hashed block size");
        if (!size) return std::unexpected(size.error());
        auto block = in.take(*size, fmt::format("hashed block {}", expected));
        if (!block) return std::unexpected(block.error());
        if (*size == 0) {
            if (!std::all_of(hash->begin(), hash->end(), [](std::uint8_t b) { return b == 0; }))
                return fail(Errc::Damaged, "hashed block stream: the final block's hash is not zero");
            return out;
        }
        const Bytes actual = sha256(*block);
        if (!std::equal(actual.begin(), actual.end(), hash->begin()))
            return fail(Errc::Damaged, fmt::format("hashed block {}: hash mismatch", expected));
        out.insert(out.end(), block->begin(), block->end());
    }
}

SecureBytes write_hashed_blocks(std::span<const std::uint8_t> data, std::size_t block_size) {
    SecureBytes out;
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
    ByteReader in(data);
    SecureBytes out;
    out.reserve(data.size());
    for (std::uint64_t index = 0;; ++index) {
        auto tag = in.take(32, "HMAC block tag");
        if (!tag) return std::unexpected(tag.error());
        const auto size_bytes = in.rest().first(std::min<std::size_t>(4, in.remaining()));
        auto size = in.get<std::uint32_t>("HMAC block size");
        if (!size) return std::unexpected(size.error());
        auto block = in.take(*size, fmt::format("HMAC block {}", index));
        if (!block) return std::unexpected(block.error());
        const Bytes actual = block_hmac(index, key, size_bytes, *block);
        if (!Botan::constant_time_compare(actual.data(), tag->data(), 32))
            return fail(Errc::Damaged, fmt::format("HMAC block {}: integrity check failed", index));
        if (*size == 0) return out;
        out.insert(out.end(), block->begin(), block->end());
    }
}

namespace {

template <class Out>
void put_hmac_blocks(Out& out, std::span<const std::uint8_t> data, std::span<const std::uint8_t> key,
                     std::size_t block_size) {
    out.reserve(out.size() + data.size() + (data.size() / block_size + 2) * 36);
    std::uint64_t index = 0;
    auto emit = [&](std::span<const std::uint8_t> block) {
        Bytes size;
        put_le(size, static_cast<std::uint32_t>(block.size()));
        put_bytes(out, block_hmac(index, key, size, block));
        put_bytes(out, size);
        put_bytes(out, block);
        ++index;
    };
    for (std::size_t pos = 0; pos < data.size(); pos += block_size)
        emit(data.subspan(pos, std::min(block_size, data.size() - pos)));
    emit({});
}

}  // namespace

Bytes write_hmac_blocks(std::span<const std::uint8_t> data, std::span<const std::uint8_t> key,
                        std::size_t block_size) {
    Bytes out;
    put_hmac_blocks(out, data, key, block_size);
    return out;
}

void append_hmac_blocks(SecureBytes& out, std::span<const std::uint8_t> data, std::span<const std::uint8_t> key) {
    put_hmac_blocks(out, data, key, kBlockSize);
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
    return keyed_hmac(~std::uint64_t{0}, key, {header});
}

}  // namespace kdbx
