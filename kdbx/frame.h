// The framing of a KDBX file: everything between the file's bytes and the inner XML document.
//
// Reading: outer header, key derivation, header check, block stream, decryption,
// decompression, and for KDBX 4 the inner header. Writing does the reverse for KDBX 4.1.
#pragma once

#include "kdbx/byte_stream.h"
#include "kdbx/derived_key.h"
#include "kdbx/error.h"
#include "kdbx/inner_stream.h"
#include "kdbx/key.h"
#include "kdbx/model.h"
#include "kdbx/page_buffer.h"

#include <functional>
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

    std::span<const std::uint8_t> xml() const { return content.bytes().subspan(xml_offset); }
    // The same, for a reader that decodes it in place.
    std::span<std::uint8_t> xml_in_place() { return {content.data() + xml_offset, content.size() - xml_offset}; }
};

// `cache`, when given, supplies the transformed key if it was made from the file's KDF
// parameters and `key`, and receives the file's after a successful open. The file is read as a
// stream, each block verified and decrypted as it comes: only the decrypted, still compressed
// payload is gathered, and it goes as it is inflated. The stream is left after the payload's end.
Result<Payload> open_payload(ByteStream& file, const CompositeKey& key, DerivedKey* cache = nullptr);
Result<Payload> open_payload(std::span<const std::uint8_t> file, const CompositeKey& key,
                             DerivedKey* cache = nullptr);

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
