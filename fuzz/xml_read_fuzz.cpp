// Fuzz target for the inner XML document reader on its own, protected values in the clear. The
// first byte picks KDBX 3.1 (odd) or KDBX 4 (even) reading, and the size of the pieces in which
// the document arrives for a second reading; a document that is read must write. Read whole and
// read as it arrives, a document gives the same failure or a model that writes the same.
#include "kdbx/xml.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

struct Outcome {
    bool read = false;
    kdbx::Errc code{};
    std::string detail;
    kdbx::SecureBytes written;
};

Outcome read(std::span<const std::uint8_t> doc, std::uint16_t major, std::size_t piece) {
    kdbx::XmlReadOptions options;
    options.major = major;
    kdbx::SecureBytes buffer(doc.begin(), doc.end());
    std::span<std::uint8_t> given(buffer);
    if (piece) {
        given = given.first(std::min(piece, buffer.size()));
        options.more = [&](std::size_t have) { return std::min(buffer.size(), have + piece); };
    }
    auto stream = kdbx::make_inner_stream(kdbx::InnerCipher::None, {});
    kdbx::Database db;
    Outcome o;
    if (auto r = kdbx::read_xml_in_place(given, *stream, options, db); !r) {
        o.code = r.error().code;
        o.detail = r.error().detail;
        return o;
    }
    o.read = true;
    auto out = kdbx::make_inner_stream(kdbx::InnerCipher::None, {});
    auto written = kdbx::write_xml(db, *out);
    if (!written) std::abort();
    o.written = std::move(*written);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint16_t major = (data[0] & 1) ? 3 : 4;
    const std::size_t piece = 1 + (data[0] >> 1);
    const std::span<const std::uint8_t> doc(data + 1, size - 1);
    const Outcome whole = read(doc, major, 0);
    const Outcome arriving = read(doc, major, piece);
    if (whole.read != arriving.read || whole.code != arriving.code || whole.detail != arriving.detail ||
        whole.written != arriving.written)
        std::abort();
    return 0;
}
