#include "kdbx/writer.h"

#include "kdbx/frame.h"
#include "kdbx/xml.h"

namespace kdbx {

Result<SecureBytes> write_database(const Database& db, const CompositeKey& key, DerivedKey* cache) {
    return seal_payload(db.format, db.binaries, key, [&db](InnerStream& stream, PageBuffer& out) { return write_xml(db, stream, out); },
                        cache);
}

}  // namespace kdbx
