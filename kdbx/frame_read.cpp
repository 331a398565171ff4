/*
 * Turns the bytes of a KDBX file into a Payload whose content is the decompressed document.
 * open_payload() parses the outer header and hands the rest of the stream to open4() or open3(),
 * which derive the key, check it and stack the block and cipher readers on each other.
 * read_content() then drains that stack and inflates the result, either whole or on a helper
 * thread. In the second case the payload comes back while its content is still arriving, and
 * settle_content() has to be called before `content` is used. It can also replace the content,
 * which makes anything read from it before void.
 */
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

// Everything the stream gives, in pages.
Result<PageBuffer> gather(ByteStream& in) {
    PageBuffer out;
    for (;;) {
        // Room for a whole block is asked for each time but only the bytes that came are
        // committed, so short reads leave no gaps.
        auto n = in.read({out.room(kBlockSize), kBlockSize});
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return out;
        out.commit(*n);
    }
}

// The payload's content from the stream of its decrypted bytes, inflated when it is compressed:
// only the decrypted (compressed) bytes are gathered, never the file or its blocks, and they go
// as the content is made.
Result<void> read_content(Payload& p, ByteStream& plain, Compression compression, bool streamed) {
    // This reads to the stream's end, so the blocks and the final padding have been checked before
    // the first byte is inflated.
    auto gathered = gather(plain);
    if (!gathered) return std::unexpected(gathered.error());
    if (compression != Compression::GZip) {
        p.content = std::move(*gathered);
        return {};
    }
    if (streamed && InflateAhead::suits(*gathered, kDefaultInflateLimit)) {
        // Handed over without a move because start() may answer null; the ways below then still
        // work from `gathered`.
        p.arriving = InflateAhead::start(*gathered);
        if (p.arriving) return {};
    }
    // The size is the file's own claim, so it is weighed against the compressed size before the
    // one-pass way is chosen.
    const std::size_t stated = gzip_stated_size(gathered->bytes());
    // `inner_header` is set by open4() alone, so a version 3 content never takes this branch. The
    // threshold is 786,432 bytes.
    if (streamed && p.inner_header && stated >= kTwoPartsFrom && inflates_in_one_pass(stated, gathered->size())) {
        // Inflated in one pass, as below, with the compressed bytes kept for the read.
        auto inflated = gunzip_to_pages(gathered->bytes());
        if (!inflated) return std::unexpected(inflated.error());
        p.content = std::move(*inflated);
        p.retained = std::move(*gathered);
        return {};
    }
    auto inflated = gunzip_pages(std::move(*gathered));
    if (!inflated) return std::unexpected(inflated.error());
    p.content = std::move(*inflated);
    return {};
}

// The outer header at the start of the stream, read in growing pieces until it parses: `head`
// keeps what was read, which may reach past the header.
Result<OuterHeader> read_head(ByteStream& in, Bytes& head) {
    // The pieces double, 4096, 8192, 16384 and so on, and the header is parsed from its start each
    // time.
    std::size_t want = 4096;
    for (;;) {
        const std::size_t had = head.size();
        head.resize(want);
        auto got = read_up_to(in, std::span(head).subspan(had));
        if (!got) return std::unexpected(got.error());
        const bool ended = had + *got < want;
        head.resize(had + *got);
        auto h = read_header(head);
        // Errc::Damaged may only mean that the header was cut off by the piece's end, so it is
        // tried again with more bytes until the stream ends. Any other error would not change with
        // more data and is answered at once.
        if (h || ended || h.error().code != Errc::Damaged) return h;
        want *= 2;
    }
}

// Reads the inner header from the content's start, waiting for each field while the content
// arrives.
Result<void> read_inner_header(Payload& p) {
    PageBuffer& content = p.content_pages();
    // Gives what is there from `from` on, which may be more than n bytes or, if the content ends
    // early, fewer; the ByteReader over it then reports the short field. The span is taken anew on
    // each call because the content grows meanwhile.
    const auto present = [&](std::size_t from, std::size_t n) {
        if (p.arriving) p.arriving->wait(from + n);
        return content.bytes().subspan(from);
    };
    bool have_id = false;
    std::size_t at = 0, done = 0;  // the content before `done` was given back
    for (;;) {
        // A field starts with 5 bytes, a one-byte id and a four-byte size. A field of 4 data bytes
        // at offset 0 thus has its data at 5 and is followed by the next field at 9.
        ByteReader head(present(at, 5));
        auto type = head.get<std::uint8_t>("inner header field id");
        if (!type) return std::unexpected(type.error());
        auto size = head.get<std::uint32_t>("inner header field size");
        if (!size) return std::unexpected(size.error());
        at += head.offset();
        ByteReader body(present(at, *size));
        auto data = body.take(*size, fmt::format("inner header field {}", *type));
        if (!data) return std::unexpected(data.error());
        // Moved on only after take() has succeeded, so `at` never passes the end of the content.
        at += *size;
        const auto d = *data;
        switch (*type) {
        case 0:
            // The XML starts right behind the end field, including any data which that field
            // carries.
            p.xml_offset = at;
            // The id and the key may come in either order, so whether both are there can be judged
            // only at the end field. A stream id of None needs no key.
            if (!have_id) return fail(Errc::Damaged, "inner header field inner random stream id: missing");
            if (p.inner != InnerCipher::None && p.inner_key.empty())
                return fail(Errc::Damaged, "inner header field inner random stream key: missing");
            return {};
        case 1: {
            if (d.size() != 4)
                return fail(Errc::Damaged, fmt::format("inner header field inner random stream id: invalid size {}", d.size()));
            const auto id = load_le<std::uint32_t>(d);
            // Tested before the cast, so that p.inner never takes on a number that is not
            // supported.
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
            // The first byte holds flags, so even an empty attachment has size 1; a field of 11
            // bytes is one flag byte and 10 bytes of data.
            if (d.empty()) return fail(Errc::Damaged, "inner header field binary: invalid size 0");
            Binary b;
            b.protect = (d[0] & 0x01) != 0;
            // Must be copied before the discard below, after which `d` points at content that was
            // given back.
            b.data.assign(d.begin() + 1, d.end());
            p.binaries.push_back(std::move(b));
            // Each attachment is held once: the content's pages behind it go.
            content.discard(done, at);
            // Moves on only here, so other fields lying between two attachments are given back
            // together with the later one.
            done = at;
            break;
        }
        default:
            break;  // unknown fields are skipped
        }
    }
}

// The inner header of a streamed content: a failure in it that the inflate explains is the
// inflate's; a content longer than stated is inflated again and its header read anew.
Result<void> read_arriving_inner_header(Payload& p) {
    // When the inflate breaks off, the header may merely look cut short, so settle_content() is
    // asked for the real cause. If it answers true, the content was whole and the header's own
    // error stands; if false, the header has already been read again without error.
    auto r = read_inner_header(p);
    if (r || !p.arriving) return r;
    auto settled = settle_content(p);
    if (!settled) return std::unexpected(settled.error());
    return *settled ? r : Result<void>{};
}

Result<Payload> open4(ByteStream& in, std::span<const std::uint8_t> header_bytes, const OuterHeader& h,
                      const CompositeKey& key, DerivedKey& derived, bool streamed) {
    // The first 32 bytes are the header's SHA-256 and the next 32 its HMAC.
    std::uint8_t stored[64];
    if (auto r = read_exact(in, std::span(stored).first(32), "header SHA-256"); !r) return std::unexpected(r.error());
    if (auto r = read_exact(in, std::span(stored).subspan(32), "header HMAC"); !r) return std::unexpected(r.error());
    // The hash needs no key, so it is checked first: a damaged header is found before the costly
    // derivation, and an HMAC that fails after it is put down to the key.
    const Bytes actual_hash = sha256(header_bytes);
    if (!std::equal(actual_hash.begin(), actual_hash.end(), stored))
        return fail(Errc::Damaged, "header SHA-256 mismatch");

    auto params = kdf_from_dictionary(h.kdf_parameters);
    if (!params) return std::unexpected(params.error());
    auto transformed = transformed_key(*params, key, &derived);
    if (!transformed) return std::unexpected(transformed.error());

    const SecureBytes mac_key = hmac_key(h.master_seed, *transformed);
    const Bytes actual_hmac = header_hmac(header_bytes, mac_key);
    if (!Botan::constant_time_compare(actual_hmac.data(), stored + 32, 32))
        return fail(Errc::WrongKey, std::string(kWrongKey));

    // Each block is verified before its bytes are decrypted.
    HmacBlockReader blocks(in, mac_key);
    // The key passed is a temporary, which is enough because DecryptReader sets up its cipher in
    // the constructor and keeps no reference to key or IV.
    DecryptReader plain(blocks, h.cipher, payload_key(h.master_seed, *transformed), h.encryption_iv);
    Payload p;
    // Set before read_content(), which looks at it to choose how to inflate, and kept for
    // inflate_again().
    p.inner_header = true;
    if (auto r = read_content(p, plain, h.compression, streamed); !r) return std::unexpected(r.error());
    if (auto r = read_arriving_inner_header(p); !r) return std::unexpected(r.error());
    p.format.kdf = params->settings;
    p.format.public_custom_data = h.public_custom_data;
    return p;
}

Result<Payload> open3(ByteStream& in, std::span<const std::uint8_t> header_bytes, const OuterHeader& h,
                      const CompositeKey& key, DerivedKey& derived, bool streamed) {
    KdfParameters params;
    // Version 3 has no parameter dictionary: rounds and seed are fields of the outer header
    // itself, and the derivation is always AES-KDF.
    params.settings.kind = KdfKind::AesKdf;
    params.settings.rounds = h.transform_rounds;
    params.seed = h.transform_seed;
    auto transformed = transformed_key(params, key, &derived);
    if (!transformed) return std::unexpected(transformed.error());

    DecryptReader plain(in, h.cipher, payload_key(h.master_seed, *transformed), h.encryption_iv);
    SecureBytes start(32);
    if (auto r = read_exact(plain, start, "stream start bytes"); !r) return std::unexpected(r.error());
    // The first 32 decrypted bytes must repeat the ones stored in the header; if they differ, the
    // key was wrong.
    if (!Botan::constant_time_compare(start.data(), h.stream_start_bytes.data(), 32))
        return fail(Errc::WrongKey, std::string(kWrongKey));

    // Here the blocks lie inside the encryption, the reverse of open4(), so the block reader sits
    // on top of the decryption and goes on right after the 32 start bytes.
    HashedBlockReader blocks(plain);
    Payload p;
    if (auto r = read_content(p, blocks, h.compression, streamed); !r) return std::unexpected(r.error());
    // The inner cipher and its key come from the outer header, so there is no inner header to read
    // and xml_offset stays 0.
    p.inner = h.inner;
    p.inner_key = h.protected_stream_key;
    p.header_hash = sha256(header_bytes);
    p.format.kdf = params.settings;
    return p;
}

// The content inflated again the usual way from its compressed bytes, and its inner header
// read anew.
Result<void> inflate_again(Payload& p, PageBuffer compressed) {
    // Both callers see to it that p.arriving is null by now; otherwise read_inner_header() would
    // look at the old content instead of p.content.
    auto inflated = gunzip_pages(std::move(compressed));
    if (!inflated) return std::unexpected(inflated.error());
    p.content = std::move(*inflated);
    if (!p.inner_header) return {};
    // Reading the header appends to the binaries, so without this each attachment would be there
    // twice.
    p.binaries.clear();
    p.inner_key.clear();
    p.inner = InnerCipher::None;
    return read_inner_header(p);
}

}  // namespace

Result<bool> settle_content(Payload& p, bool again) try {
    if (!p.arriving) {
        // Taken out of the payload whether or not they are needed, so that the compressed bytes
        // are freed once the read is over.
        PageBuffer compressed = std::move(p.retained);
        if (!again || compressed.size() == 0) return true;
        if (auto r = inflate_again(p, std::move(compressed)); !r) return std::unexpected(r.error());
        return false;
    }
    auto end = p.arriving->finish();
    // Nothing is kept of a content whose inflate failed; the helper object goes and its error is
    // the answer.
    if (!end) {
        p.arriving.reset();
        return std::unexpected(end.error());
    }
    if (*end == InflateAhead::End::Done && !again) {
        p.content = std::move(p.arriving->content());  // the same pages: what was read stays in place
        p.arriving.reset();
        return true;
    }
    // Taken out before the reset below destroys the object that holds them.
    PageBuffer compressed = p.arriving->take_compressed();
    p.arriving.reset();
    if (auto r = inflate_again(p, std::move(compressed)); !r) return std::unexpected(r.error());
    return false;
} catch (const std::bad_alloc&) {
    return fail(Errc::NoMemory, "not enough memory to read the file");
}

Result<Payload> open_payload(std::span<const std::uint8_t> file, const CompositeKey& key, DerivedKey* cache) {
    // A local stream will do, because without `streamed` the payload is complete on return and
    // does not read from it again.
    FileInput in(file);
    return open_payload(in, key, cache);
}

Result<Payload> open_payload(ByteStream& file, const CompositeKey& key, DerivedKey* cache, bool streamed) try {
    if (key.empty()) return fail(Errc::NoKey, "the composite key is empty");
    Bytes head;
    auto header = read_head(file, head);
    if (!header) return std::unexpected(header.error());
    // This span and the one in `rest` point into `head`, which must not change size from here on.
    // With a header of 300 bytes and 4096 read, `rest` gives the remaining 3796 first and then
    // goes on with the file.
    const auto header_bytes = std::span<const std::uint8_t>(head).first(header->size);
    PrefixedStream rest(std::span<const std::uint8_t>(head).subspan(header->size), file);
    // Only a key that opened the file is handed back.
    DerivedKey derived = cache ? *cache : DerivedKey{};
    auto p = header->major == 4 ? open4(rest, header_bytes, *header, key, derived, streamed)
                                : open3(rest, header_bytes, *header, key, derived, streamed);
    if (!p) return p;
    // Reached only when opening succeeded, so a wrong key leaves the caller's cache as it was.
    if (cache) *cache = std::move(derived);
    p->format.major = header->major;
    p->format.minor = header->minor;
    p->format.cipher = header->cipher;
    p->format.compression = header->compression;
    p->format.inner = p->inner;
    return p;
} catch (const std::bad_alloc&) {
    return fail(Errc::NoMemory, "not enough memory to read the file");
} catch (const std::exception&) {
    // Also catches what the set-up of the ciphers throws, since the constructor of DecryptReader
    // lets Botan's exceptions through.
    return fail(Errc::Damaged, "the file could not be read");
}

}  // namespace kdbx
