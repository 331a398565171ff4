#include "kdbx/blocks.h"
#include "kdbx/bytes.h"
#include "kdbx/cipher.h"
#include "kdbx/frame.h"
#include "kdbx/gzip.h"
#include "kdbx/header.h"
#include "kdbx/kdf.h"

#include <botan/system_rng.h>

#include <optional>

namespace kdbx {
namespace {

// The document goes on to deflate in pieces: small ones first, so that a small document's last
// piece is short and little is left to wait for at its end, then larger ones, so that a large
// document takes few threads and hand-overs.
constexpr std::size_t kFirstPieces = std::size_t{1} << 20;
constexpr std::size_t kSmallPiece = std::size_t{256} << 10;
constexpr std::size_t kStreamPiece = std::size_t{1} << 20;
constexpr std::size_t piece_at(std::size_t handed) { return handed < kFirstPieces ? kSmallPiece : kStreamPiece; }

template <class Buffer>
Buffer random_bytes(std::size_t n) {
    Buffer out(n);
    Botan::system_rng().randomize(out.data(), out.size());
    return out;
}

template <class Buffer>
void inner_field(PageBuffer& out, std::uint8_t type, const Buffer& data, std::optional<std::uint8_t> prefix = {}) {
    const auto size = static_cast<std::uint32_t>(data.size() + (prefix ? 1 : 0));
    const std::uint8_t head[5] = {type, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    out.append(head, sizeof head);
    if (prefix) out.push_back(*prefix);
    out.append(data.data(), data.size());
}

// Writer failures are Errc::Write unless they are key, I/O or resource failures.
std::unexpected<Error> as_write_error(Error e) {
    if (e.code == Errc::Damaged || e.code == Errc::Crypto) e.code = Errc::Write;
    return std::unexpected(std::move(e));
}

}  // namespace

Result<void> seal_payload_to(const FormatSettings& format, const std::vector<Binary>& binaries,
                             const CompositeKey& key, const XmlWriter& write_xml, const ByteSink& out,
                             DerivedKey* cache) try {
    if (key.empty()) return fail(Errc::NoKey, "the composite key is empty");
    if (format.inner != InnerCipher::None && format.inner != InnerCipher::Salsa20 &&
        format.inner != InnerCipher::ChaCha20)
        return fail(Errc::Write, "unknown inner stream cipher");

    DerivedKey fresh;
    DerivedKey& derived = cache ? *cache : fresh;
    if (!derived.fits_settings(format.kdf, key)) derived = DerivedKey{fresh_kdf_parameters(format.kdf), {}, {}};
    const KdfParameters params = derived.params;
    auto transformed = transformed_key(params, key, &derived);
    if (!transformed) return as_write_error(transformed.error());

    OuterHeader h;
    h.major = 4;
    h.minor = 1;
    h.cipher = format.cipher;
    h.compression = format.compression;
    h.master_seed = random_bytes<Bytes>(32);
    h.encryption_iv = random_bytes<Bytes>(cipher_iv_size(format.cipher));
    h.kdf_parameters = kdf_to_dictionary(params);
    h.public_custom_data = format.public_custom_data;
    h.has_public_custom_data = !format.public_custom_data.empty();
    const Bytes header = write_header4(h);
    const SecureBytes mac_key = hmac_key(h.master_seed, *transformed);
    if (auto r = out(header); !r) return r;
    if (auto r = out(sha256(header)); !r) return r;
    if (auto r = out(header_hmac(header, mac_key)); !r) return r;

    // The stages from the document to the file, each handing on what it has made: deflate (on
    // threads, see GzipStream), encryption, HMAC blocks, `out`.
    HmacBlockWriter blocks(mac_key, out);
    PayloadEncryptor encrypt(format.cipher, payload_key(h.master_seed, *transformed), h.encryption_iv,
                             [&blocks](std::span<const std::uint8_t> c) { return blocks.add(c); });
    std::optional<GzipStream> z;
    if (format.compression == Compression::GZip)
        z.emplace([&encrypt](std::span<const std::uint8_t> c) { return encrypt.add(c); });
    std::optional<Error> failed;  // of the encryption or `out`, for an uncompressed document
    auto hand_on = [&](std::span<const std::uint8_t> piece) {
        if (z) {
            z->add(piece);
        } else if (!failed) {
            if (auto r = encrypt.add(piece); !r) failed = r.error();
        }
    };

    // Inner header, then the document through the inner stream, a piece at a time, each piece
    // dropped once it is handed on and its pages written again: the document is never whole in
    // memory.
    const auto inner_key = random_bytes<SecureBytes>(format.inner == InnerCipher::ChaCha20 ? 64 : 32);
    PageBuffer plain;
    std::size_t handed = 0;  // in all
    plain.watch(kSmallPiece, [&] {
        std::size_t at = 0;
        for (std::size_t n = piece_at(handed); plain.size() - at >= n; n = piece_at(handed)) {
            hand_on(plain.bytes().subspan(at, n));
            at += n;
            handed += n;
        }
        plain.drop_front(at);
    });
    Bytes stream_id;
    put_le(stream_id, static_cast<std::uint32_t>(format.inner));
    inner_field(plain, 1, stream_id);
    inner_field(plain, 2, inner_key);
    for (const auto& b : binaries)
        inner_field(plain, 3, b.data, static_cast<std::uint8_t>(b.protect ? 0x01 : 0x00));
    inner_field(plain, 0, Bytes{});
    auto stream = make_inner_stream(format.inner, inner_key);
    if (auto xml = write_xml(*stream, plain); !xml) return std::unexpected(xml.error());

    if (z) {
        auto zipped = z->finish(plain.bytes());
        z.reset();
        if (!zipped) return as_write_error(zipped.error());
    } else {
        hand_on(plain.bytes());
        if (failed) return as_write_error(*failed);
    }
    plain = PageBuffer();
    if (auto r = encrypt.finish(); !r) return as_write_error(r.error());
    if (auto r = blocks.finish(); !r) return as_write_error(r.error());
    return {};
} catch (const std::bad_alloc&) {
    return fail(Errc::NoMemory, "not enough memory to write the file");
} catch (const std::exception&) {
    return fail(Errc::Write, "the file could not be written");
}

Result<SecureBytes> seal_payload(const FormatSettings& format, const std::vector<Binary>& binaries,
                                 const CompositeKey& key, const XmlWriter& write_xml, DerivedKey* cache) {
    SecureBytes file;
    auto r = seal_payload_to(format, binaries, key, write_xml, [&file](std::span<const std::uint8_t> piece) {
        put_bytes(file, piece);
        return Result<void>{};
    }, cache);
    if (!r) return std::unexpected(r.error());
    return file;
}

}  // namespace kdbx
