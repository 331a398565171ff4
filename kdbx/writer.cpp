/*
 * Joins the XML writer to payload sealing, which is handed a callback that writes the document
 * into a given buffer through a given inner stream.
 */
#include "kdbx/writer.h"

#include "kdbx/frame.h"
#include "kdbx/xml.h"

namespace kdbx {

namespace {

// Captures db by reference, so the returned callable must not outlive it.
XmlWriter document_of(const Database& db) {
    return [&db](InnerStream& stream, PageBuffer& out) { return write_xml(db, stream, out); };
}

}  // namespace

Result<SecureBytes> write_database(const Database& db, const CompositeKey& key, DerivedKey* cache) {
    return seal_payload(db.format, db.binaries, key, document_of(db), cache);
}

Result<void> write_database_to(const Database& db, const CompositeKey& key, const ByteSink& out, DerivedKey* cache) {
    return seal_payload_to(db.format, db.binaries, key, document_of(db), out, cache);
}

}  // namespace kdbx
