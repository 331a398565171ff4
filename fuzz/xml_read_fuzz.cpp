// Fuzz target for the inner XML document reader on its own, protected values in the clear. The
// first byte picks KDBX 3.1 (odd) or KDBX 4 (even) reading; a document that is read must write.
#include "kdbx/xml.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    kdbx::XmlReadOptions options;
    options.major = (data[0] & 1) ? 3 : 4;
    auto stream = kdbx::make_inner_stream(kdbx::InnerCipher::None, {});
    kdbx::Database db;
    if (kdbx::read_xml({data + 1, size - 1}, *stream, options, db)) {
        auto out = kdbx::make_inner_stream(kdbx::InnerCipher::None, {});
        if (!kdbx::write_xml(db, *out)) std::abort();
    }
    return 0;
}
