// The framing of a KDBX file: everything between the file's bytes and the inner XML document.
//
// Reading: outer header, key derivation, header check, block stream, decryption,
// decompression, and for KDBX 4 the inner header. Writing does the reverse for KDBX 4.1.
#pragma once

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
// parameters and `key`, and receives the file's after a successful open.
Result<Payload> open_payload(std::span<const std::uint8_t> file, const CompositeKey& key,
                             DerivedKey* cache = nullptr);

// Appends the XML document to the buffer, with the inner stream the writer set up.
using XmlWriter = std::function<Result<void>(InnerStream&, PageBuffer&)>;

// Writes a KDBX 4.1 file with the settings of `format` and fresh random master seed, IV and
// keys. The KDF seed is fresh too, unless `cache` holds a transformed key made with the same
// KDF settings and `key`: then its seed and key are used again; a new one is stored in `cache`.
Result<SecureBytes> seal_payload(const FormatSettings& format, const std::vector<Binary>& binaries,
                                 const CompositeKey& key, const XmlWriter& write_xml,
                                 DerivedKey* cache = nullptr);

}  // namespace kdbx
