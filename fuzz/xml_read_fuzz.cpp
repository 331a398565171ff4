// Fuzz target for the inner XML document reader on its own, protected values in the clear. The
// first byte picks KDBX 3.1 (odd) or KDBX 4 (even) reading, and the size of the pieces in which
// the document arrives for a second reading; a document that is read must write. Read whole and
// read as it arrives, a document gives the same failure or a model that writes the same; read
// in two parts at once (KDBX 4), the same again, unless the reader asks for it to be read again.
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

// With `ahead`, a helper looks for the split from a point the piece size picks, and `again`
// tells whether the reader asked for the document to be read again.
Outcome read(std::span<const std::uint8_t> doc, std::uint16_t major, std::size_t piece, bool* again = nullptr) {
    kdbx::XmlReadOptions options;
    options.major = major;
    kdbx::SecureBytes buffer(doc.begin(), doc.end());
    std::span<std::uint8_t> given(buffer);
    if (piece) {
        given = given.first(std::min(piece, buffer.size()));
        options.more = [&](std::size_t have) { return std::min(buffer.size(), have + piece); };
    }
    if (again) {
        kdbx::XmlReadAhead& ahead = options.ahead.emplace();
        ahead.size = buffer.size();
        ahead.from = buffer.size() * (piece % 8) / 8;
        ahead.more = options.more;
        ahead.done_with = [&](std::size_t from, std::size_t to) { std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.begin() + static_cast<std::ptrdiff_t>(to), 'x'); };
        ahead.stream_at = [](std::uint64_t at) {
            auto s = kdbx::make_inner_stream(kdbx::InnerCipher::None, {});
            s->seek(at);
            return s;
        };
        ahead.read_again = again;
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
    const auto same = [&](const Outcome& o) {
        return whole.read == o.read && whole.code == o.code && whole.detail == o.detail && whole.written == o.written;
    };
    if (!same(arriving)) std::abort();
    if (major == 4) {
        bool again = false;
        const Outcome two = read(doc, major, piece, &again);
        if (!again && !same(two)) std::abort();
    }
    return 0;
}
