#include "kdbx/blocks.h"
#include "kdbx/bytes.h"
#include "kdbx/cipher.h"
#include "kdbx/frame.h"
#include "kdbx/gzip.h"
#include "kdbx/header.h"
#include "kdbx/kdf.h"

#include <botan/mem_ops.h>

namespace kdbx {
namespace {

constexpr std::string_view kWrongKey = "invalid credentials";

// The payload's content from the decrypted bytes, inflated when it is compressed. The decrypted
// bytes are wiped and freed as soon as the content is made.
Result<void> decompress(Payload& p, SecureBytes plain, Compression compression) {
    if (compression != Compression::GZip) {
        p.content.append(plain.data(), plain.size());
        return {};
    }
    auto inflated = gunzip_to_pages(plain);
    if (!inflated) return std::unexpected(inflated.error());
    p.content = std::move(*inflated);
    return {};
}

Result<void> read_inner_header(Payload& p) {
    ByteReader in(p.content.bytes());
    bool have_id = false;
    std::size_t done = 0;  // the content before this was given back
    for (;;) {
        auto type = in.get<std::uint8_t>("inner header field id");
        if (!type) return std::unexpected(type.error());
        auto size = in.get<std::uint32_t>("inner header field size");
        if (!size) return std::unexpected(size.error());
        auto data = in.take(*size, fmt::format("inner header field {}", *type));
        if (!data) return std::unexpected(data.error());
        const auto d = *data;
        switch (*type) {
        case 0:
            p.xml_offset = in.offset();
            if (!have_id) return fail(Errc::Damaged, "inner header field inner random stream id: missing");
            if (p.inner != InnerCipher::None && p.inner_key.empty())
                return fail(Errc::Damaged, "inner header field inner random stream key: missing");
            return {};
        case 1: {
            if (d.size() != 4)
                return fail(Errc::Damaged, fmt::format("inner header field inner random stream id: invalid size {}", d.size()));
            const auto id = load_le<std::uint32_t>(d);
            if (id != 0 && id != 2 && id != 3)
                return fail(Errc::Damaged, fmt::format("inner header field inner random stream id: unsupported stream {}", id));
            p.inner = static_cast<InnerCipher>(id);
            have_id = true;
            break;
        }
        case 2:
            if (d.empty()) return fail(Errc::Damaged, "inner header field inner random stream key: invalid size 0");
            p.inner_key.assign(d.begin(), d.end());
            break;
        case 3: {
            if (d.empty()) return fail(Errc::Damaged, "inner header field binary: invalid size 0");
            Binary b;
            b.protect = (d[0] & 0x01) != 0;
            b.data.assign(d.begin() + 1, d.end());
            p.binaries.push_back(std::move(b));
            // Each attachment is held once: the content's pages behind it go.
            p.content.discard(done, in.offset());
            done = in.offset();
            break;
        }
        default:
            break;  // unknown fields are skipped
        }
    }
}

Result<Payload> open4(std::span<const std::uint8_t> file, const OuterHeader& h, const CompositeKey& key,
                      DerivedKey& derived) {
    ByteReader in(file.subspan(h.size));
    auto stored_hash = in.take(32, "header SHA-256");
    if (!stored_hash) return std::unexpected(stored_hash.error());
    auto stored_hmac = in.take(32, "header HMAC");
    if (!stored_hmac) return std::unexpected(stored_hmac.error());
    const auto header_bytes = file.first(h.size);
    const Bytes actual_hash = sha256(header_bytes);
    if (!std::equal(actual_hash.begin(), actual_hash.end(), stored_hash->begin()))
        return fail(Errc::Damaged, "header SHA-256 mismatch");

    auto params = kdf_from_dictionary(h.kdf_parameters);
    if (!params) return std::unexpected(params.error());
    auto transformed = transformed_key(*params, key, &derived);
    if (!transformed) return std::unexpected(transformed.error());

    const SecureBytes mac_key = hmac_key(h.master_seed, *transformed);
    const Bytes actual_hmac = header_hmac(header_bytes, mac_key);
    if (!Botan::constant_time_compare(actual_hmac.data(), stored_hmac->data(), 32))
        return fail(Errc::WrongKey, std::string(kWrongKey));

    auto encrypted = read_hmac_blocks(in.rest(), mac_key);
    if (!encrypted) return std::unexpected(encrypted.error());
    auto plain = decrypt_payload(h.cipher, payload_key(h.master_seed, *transformed), h.encryption_iv,
                                 std::move(*encrypted));
    if (!plain) return std::unexpected(plain.error());

    Payload p;
    if (auto r = decompress(p, std::move(*plain), h.compression); !r) return std::unexpected(r.error());
    if (auto r = read_inner_header(p); !r) return std::unexpected(r.error());
    p.format.kdf = params->settings;
    p.format.public_custom_data = h.public_custom_data;
    return p;
}

Result<Payload> open3(std::span<const std::uint8_t> file, const OuterHeader& h, const CompositeKey& key,
                      DerivedKey& derived) {
    KdfParameters params;
    params.settings.kind = KdfKind::AesKdf;
    params.settings.rounds = h.transform_rounds;
    params.seed = h.transform_seed;
    auto transformed = transformed_key(params, key, &derived);
    if (!transformed) return std::unexpected(transformed.error());

    auto plain = decrypt_payload(h.cipher, payload_key(h.master_seed, *transformed), h.encryption_iv,
                                 file.subspan(h.size));
    if (!plain) return std::unexpected(plain.error());
    if (plain->size() < 32) return fail(Errc::Damaged, "stream start bytes: unexpected end of data");
    if (!Botan::constant_time_compare(plain->data(), h.stream_start_bytes.data(), 32))
        return fail(Errc::WrongKey, std::string(kWrongKey));

    auto blocks = read_hashed_blocks(std::span(*plain).subspan(32));
    if (!blocks) return std::unexpected(blocks.error());
    SecureBytes().swap(*plain);
    Payload p;
    if (auto r = decompress(p, std::move(*blocks), h.compression); !r) return std::unexpected(r.error());
    p.inner = h.inner;
    p.inner_key = h.protected_stream_key;
    p.header_hash = sha256(file.first(h.size));
    p.format.kdf = params.settings;
    return p;
}

}  // namespace

Result<Payload> open_payload(std::span<const std::uint8_t> file, const CompositeKey& key, DerivedKey* cache) try {
    if (key.empty()) return fail(Errc::NoKey, "the composite key is empty");
    auto header = read_header(file);
    if (!header) return std::unexpected(header.error());
    // Only a key that opened the file is handed back.
    DerivedKey derived = cache ? *cache : DerivedKey{};
    auto p = header->major == 4 ? open4(file, *header, key, derived) : open3(file, *header, key, derived);
    if (!p) return p;
    if (cache) *cache = std::move(derived);
    p->format.major = header->major;
    p->format.minor = header->minor;
    p->format.cipher = header->cipher;
    p->format.compression = header->compression;
    p->format.inner = p->inner;
    return p;
} catch (const std::bad_alloc&) {
    return fail(Errc::Resources, "not enough memory to read the file");
} catch (const std::exception&) {
    return fail(Errc::Damaged, "the file could not be read");
}

}  // namespace kdbx
