// Fuzz target for the XML writer over whatever the reader takes in (the first byte picks KDBX 3.1
// reading when odd). What is written must be well-formed XML 1.0 with well-formed namespaces
// (libxml2, the parser under pykeepass, reads it), our reader must read it back to the same
// known content, and writing what was read back may normalise the kept unknown elements once,
// never again. Protected values pass through a ChaCha20 stream, so a reader and a writer that
// disagree on their order are caught.
#include "kdbx/xml.h"
#include "tests/support/xml_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

const std::vector<std::uint8_t> kInnerKey(64, 0x5A);

void forget_unknown(kdbx::Entry& e) {
    e.unknown_xml.clear();
    for (auto& h : e.history) forget_unknown(h);
}

void forget_unknown(kdbx::Group& g) {
    g.unknown_xml.clear();
    for (auto& e : g.entries) forget_unknown(e);
    for (auto& child : g.groups) forget_unknown(child);
}

// The known content: everything but the kept unknown elements.
kdbx::Database known(kdbx::Database db) {
    db.meta.unknown_xml.clear();
    forget_unknown(db.root);
    return db;
}

kdbx::SecureBytes written(const kdbx::Database& db) {
    auto out = kdbx::write_xml(db, *kdbx::make_inner_stream(kdbx::InnerCipher::ChaCha20, kInnerKey));
    if (!out) {
        std::fprintf(stderr, "a document that was read does not write: %s\n", out.error().detail.c_str());
        std::abort();
    }
    const std::string_view doc(reinterpret_cast<const char*>(out->data()), out->size());
    if (const auto problem = test_support::xml_problem(doc); problem && *problem != "too deep") {
        std::fprintf(stderr, "written document is not well-formed XML: %s\n", problem->c_str());
        std::abort();
    }
    return std::move(*out);
}

// Reads what the writer wrote; the pool of a KDBX 4 document comes from outside it.
kdbx::Database read_back(const kdbx::SecureBytes& doc, const std::vector<kdbx::Binary>& pool) {
    kdbx::Database db;
    db.binaries = pool;
    auto stream = kdbx::make_inner_stream(kdbx::InnerCipher::ChaCha20, kInnerKey);
    if (auto r = kdbx::read_xml(doc, *stream, {}, db); !r) {
        std::fprintf(stderr, "written document does not read back: %s\n", r.error().detail.c_str());
        std::abort();
    }
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    kdbx::XmlReadOptions options;
    options.major = (data[0] & 1) ? 3 : 4;
    kdbx::Database first;
    auto stream = kdbx::make_inner_stream(kdbx::InnerCipher::ChaCha20, kInnerKey);
    if (!kdbx::read_xml({data + 1, size - 1}, *stream, options, first)) return 0;

    const kdbx::SecureBytes once = written(first);
    const kdbx::Database second = read_back(once, first.binaries);
    if (!(known(second) == known(first))) {
        std::fprintf(stderr, "written document reads back to other content\n");
        std::abort();
    }
    const kdbx::SecureBytes twice = written(second);
    if (written(read_back(twice, first.binaries)) != twice) {
        std::fprintf(stderr, "a second write normalised the document again\n");
        std::abort();
    }
    return 0;
}
