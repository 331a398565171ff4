// The framing of a KDBX file: everything between the file's bytes and the inner XML document.
//
// Reading: outer header, key derivation, header check, block stream, decryption,
// decompression, and for KDBX 4 the inner header. Writing does the reverse for KDBX 4.1.
#pragma once

#include "kdbx/byte_stream.h"
#include "kdbx/derived_key.h"
#include "kdbx/error.h"
#include "kdbx/inflate_ahead.h"
#include "kdbx/inner_stream.h"
#include "kdbx/key.h"
#include "kdbx/model.h"
#include "kdbx/page_buffer.h"

#include <functional>
#include <memory>
#include <span>

namespace kdbx {

struct Payload {
    FormatSettings format;
    InnerCipher inner = InnerCipher::None;
    SecureBytes inner_key;
    std::vector<Binary> binaries;  // KDBX 4: the inner header's binaries
    Bytes header_hash;             // KDBX 3.1: SHA-256 of the outer header
    PageBuffer content;            // the decompressed payload
    std::size_t xml_offset = 0;    // where the XML starts in `content` (after the inner header)
    // A payload opened to be read as it is inflated: the content is still arriving here, and
    // `content` above stays empty until settle_content().
    std::unique_ptr<InflateAhead> arriving;
    // A KDBX 4 content inflated whole that is worth reading in two parts at once: its compressed
    // bytes, kept until settle_content() in case the read must start again. Empty otherwise.
    PageBuffer retained;
    bool inner_header = false;  // KDBX 4: the content starts with the inner header

    PageBuffer& content_pages() { return arriving ? arriving->content() : content; }
    std::span<const std::uint8_t> xml() const { return content.bytes().subspan(xml_offset); }
    // The XML present so far, for a reader that decodes it in place.
    std::span<std::uint8_t> xml_in_place() {
        PageBuffer& c = content_pages();
        return {c.data() + xml_offset, c.size() - xml_offset};
    }
};

// `cache`, when given, supplies the transformed key if it was made from the file's KDF
// parameters and `key`, and receives the file's after a successful open. The file is read as a
// stream, each block verified and decrypted as it comes: only the decrypted, still compressed
// payload is gathered, and it goes as it is inflated. The stream is left after the payload's end.
//
// With `streamed`, a large content is inflated on a helper thread while it is read (see
// InflateAhead): the payload then comes back with the inner header read and the XML arriving,
// and the reader of the XML calls settle_content() once it is done.
Result<Payload> open_payload(ByteStream& file, const CompositeKey& key, DerivedKey* cache = nullptr,
                             bool streamed = false);
Result<Payload> open_payload(std::span<const std::uint8_t> file, const CompositeKey& key,
                             DerivedKey* cache = nullptr);
// The content from which a KDBX 4 document inflated whole is read in two parts at once: below
// it the second thread gained nothing (0.3 and 0.5 MB: 1.006× and 1.007×; 0.95 MB: 0.963×).
// From InflateAhead's size on, the content is read as it is inflated, in two parts too.
inline constexpr std::size_t kTwoPartsFrom = std::size_t{768} << 10;

// Ends the inflate of a streamed payload and answers whether what was read of the XML stands:
// true when the content was whole as read; false when it was longer than its trailer stated,
// and is now inflated again the usual way (with the inner header read again), so that the XML
// is to be read again from the start; or the inflate's error, which comes before any failure
// found in what it gave. Nothing to do for a payload that was not streamed. With `again`, the
// content is inflated again in any case (its reader spoilt what it was given), from the
// compressed bytes kept for a whole content read in two parts too.
Result<bool> settle_content(Payload& p, bool again = false);

// Appends the XML document to the buffer, with the inner stream the writer set up.
using XmlWriter = std::function<Result<void>(InnerStream&, PageBuffer&)>;

// Writes a KDBX 4.1 file with the settings of `format` and fresh random master seed, IV and
// keys. The KDF seed is fresh too, unless `cache` holds a transformed key made with the same
// KDF settings and `key`: then its seed and key are used again; a new one is stored in `cache`.
// The file is handed to `out` as it is made: the document 1 MiB at a time, deflated, encrypted
// and framed on the way, so that neither it nor the file is ever whole in memory.
Result<void> seal_payload_to(const FormatSettings& format, const std::vector<Binary>& binaries,
                             const CompositeKey& key, const XmlWriter& write_xml, const ByteSink& out,
                             DerivedKey* cache = nullptr);
// The same gathered into one buffer.
Result<SecureBytes> seal_payload(const FormatSettings& format, const std::vector<Binary>& binaries,
                                 const CompositeKey& key, const XmlWriter& write_xml,
                                 DerivedKey* cache = nullptr);

}  // namespace kdbx
