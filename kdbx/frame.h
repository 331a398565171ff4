// The framing of a KDBX file: everything between the file's bytes and the inner XML document.
//
// Reading: outer header, key derivation, header check, block stream, decryption,
// decompression, and for KDBX 4 the inner header. Writing does the reverse for KDBX 4.1.
#pragma once

#include "kdbx/error.h"
#include "kdbx/inner_stream.h"
#include "kdbx/key.h"
#include "kdbx/model.h"

#include <functional>
#include <span>

namespace kdbx {

struct Payload {
    FormatSettings format;
    InnerCipher inner = InnerCipher::None;
    SecureBytes inner_key;
    std::vector<Binary> binaries;  // KDBX 4: the inner header's binaries
    Bytes header_hash;             // KDBX 3.1: SHA-256 of the outer header
    SecureBytes content;           // the decompressed payload
    std::size_t xml_offset = 0;    // where the XML starts in `content` (after the inner header)

    std::span<const std::uint8_t> xml() const { return std::span(content).subspan(xml_offset); }
};

Result<Payload> open_payload(std::span<const std::uint8_t> file, const CompositeKey& key);

// Produces the XML document with the inner stream the writer set up.
using XmlWriter = std::function<Result<SecureBytes>(InnerStream&)>;

// Writes a KDBX 4.1 file with the settings of `format` and fresh random seeds, IV and keys.
Result<SecureBytes> seal_payload(const FormatSettings& format, const std::vector<Binary>& binaries,
                                 const CompositeKey& key, const XmlWriter& write_xml);

}  // namespace kdbx
