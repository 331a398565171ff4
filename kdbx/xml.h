// The database's inner XML document, to and from the model.
//
// Protected values pass through the inner stream in document order. KDBX 3.1 documents carry
// the attachment pool in Meta/Binaries and the outer header's hash in Meta/HeaderHash; KDBX 4
// documents carry neither (the pool comes from the inner header).
#pragma once

#include "kdbx/error.h"
#include "kdbx/gzip.h"
#include "kdbx/inner_stream.h"
#include "kdbx/model.h"
#include "kdbx/page_buffer.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace kdbx {

// A large KDBX 4 document still arriving may be read in two parts at once: a helper thread
// reads from a group's start tag in its later part while the reading thread reads up to it
// (XmlReadOptions::ahead). What the helper needs, each safe to call beside the reading
// thread's own calls:
struct XmlReadAhead {
    std::size_t size = 0;  // the whole document's size, as the container states it
    std::size_t from = 0;  // where to look for the split; 0 for the usual share of `size`
    // As XmlReadOptions' `more` and `done_with`, for the helper's part.
    std::function<std::size_t(std::size_t have)> more;
    std::function<void(std::size_t from, std::size_t to)> done_with;
    // The inner stream, moved on by `offset` bytes.
    std::function<std::unique_ptr<InnerStream>(std::uint64_t offset)> stream_at;
    // Set when the helper read a part that turned out not to fit: it decoded that part in
    // place and gave back its pages, so the document must be read again, whole and in one
    // part, whatever the result says.
    bool* read_again = nullptr;
};

struct XmlReadOptions {
    std::uint16_t major = 4;  // 3: Meta/Binaries and ISO times are expected; 4: base64 times
    // KDBX 3.1: SHA-256 of the outer header; when Meta/HeaderHash is present it must match.
    std::span<const std::uint8_t> header_hash{};
    // KDBX 3.1: what all compressed attachments of the document may inflate to together.
    std::size_t inflate_limit = kDefaultInflateLimit;
    // Reading in place: called with ranges [from, to) of the document that nothing read from it
    // needs any more, so that the caller can give their memory back as the reader goes.
    std::function<void(std::size_t from, std::size_t to)> done_with;
    // Reading in place a document that is still arriving: waits until it holds more than `have`
    // bytes, or is complete, and answers how many it holds. The span given holds what is there
    // at the start; the rest follows it in the same memory.
    std::function<std::size_t(std::size_t have)> more;

    // With `more`: a helper that reads the later part at once.
    std::optional<XmlReadAhead> ahead;
};

// Fills `db.meta`, `db.root` and `db.deleted_objects`; for KDBX 3.1 also `db.binaries`
// (for KDBX 4 the caller has already put the inner header's binaries there).
// No DTD, no entity expansion: a document that declares one is refused as damaged.
Result<void> read_xml(std::span<const std::uint8_t> xml, InnerStream& stream,
                      const XmlReadOptions& options, Database& db);
// The same, parsing in place: `xml` is overwritten, which saves a copy of a large document.
Result<void> read_xml_in_place(std::span<std::uint8_t> xml, InnerStream& stream,
                               const XmlReadOptions& options, Database& db);

// Writes the KDBX 4.1 document: KDBX 4 times, no Meta/Binaries, no HeaderHash. The first form
// appends it to `out`.
Result<void> write_xml(const Database& db, InnerStream& stream, PageBuffer& out);
Result<SecureBytes> write_xml(const Database& db, InnerStream& stream);

}  // namespace kdbx
