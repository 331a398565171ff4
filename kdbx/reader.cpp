#include "kdbx/reader.h"

#include "kdbx/frame.h"
#include "kdbx/xml.h"

namespace kdbx {
namespace {

// The payload (the inflated document, read in place) is given back as it is read, and dropped on
// return. A large document is read as it is inflated, and one of some size in two parts at once
// (its later part on a helper thread), whether it arrives or is whole already.
Result<Database> read_model(ByteStream& file, const CompositeKey& key, DerivedKey* cache) {
    DerivedKey derived = cache ? *cache : DerivedKey{};
    auto payload = open_payload(file, key, &derived, true);
    if (!payload) return std::unexpected(payload.error());
    try {
        for (;;) {
            Database db;
            db.format = payload->format;
            db.binaries = std::move(payload->binaries);
            auto stream = make_inner_stream(payload->inner, payload->inner_key);
            XmlReadOptions options;
            options.major = payload->format.major;
            options.header_hash = payload->header_hash;
            const std::size_t at = payload->xml_offset;
            // What the reader is done with of a large document is wiped and given back as it goes:
            // the document is not held whole beside the model made from it. A smaller one stays
            // whole until it is read, and its pages, wiped, then serve the buffers that come next
            // (a save's, see PageBuffer).
            std::span<std::uint8_t> xml = payload->xml_in_place();
            const bool small = !payload->arriving && xml.size() < InflateAhead::kMinContent;
            if (!small) {
                options.done_with = [&p = *payload, at](std::size_t from, std::size_t to) {
                    p.content_pages().discard(at + from, at + to);
                };
            }
            bool read_again = false;
            if (payload->retained.size() > 0 || payload->arriving) {
                // The later part of the document is read on a helper thread meanwhile.
                XmlReadAhead& ahead = options.ahead.emplace();
                ahead.stream_at = [&p = *payload](std::uint64_t offset) {
                    auto s = make_inner_stream(p.inner, p.inner_key);
                    s->seek(offset);
                    return s;
                };
                ahead.read_again = &read_again;
                if (!payload->arriving) {
                    // Whole already: the reader starts with a little of it and is given the
                    // rest as it asks.
                    const std::size_t size = xml.size();
                    options.more = [size](std::size_t) { return size; };
                    ahead.size = size;
                    // Past the middle: the helper starts later and reads more slowly (a fresh heap).
                    ahead.from = size / 3 * 2;
                    ahead.more = options.more;
                    xml = xml.first(std::min<std::size_t>(size, 4096));
                } else {
                    InflateAhead& a = *payload->arriving;
                    options.more = [&a, at](std::size_t have) { return a.wait(at + have + 1) - at; };
                    ahead.size = a.stated() > at ? a.stated() - at : 0;
                    ahead.more = [&a, at](std::size_t have) { return a.wait_written(at + have + 1) - at; };
                    ahead.done_with = [&a, at](std::size_t from, std::size_t to) {
                        a.content().discard_written(at + from, at + to);
                    };
                }
            }
            auto read = read_xml_in_place(xml, *stream, options, db);
            auto whole = settle_content(*payload, read_again);
            if (!whole) return std::unexpected(whole.error());
            if (!*whole) continue;  // inflated again: read again, in one part
            if (!read) return std::unexpected(read.error());
            if (cache) *cache = std::move(derived);
            return db;
        }
    } catch (const std::bad_alloc&) {
        return fail(Errc::NoMemory, "not enough memory to read the document");
    } catch (const std::exception&) {
        return fail(Errc::Damaged, "the document could not be read");
    }
}

}  // namespace

Result<Database> read_database(std::span<const std::uint8_t> file, const CompositeKey& key, DerivedKey* cache) {
    FileInput in(file);
    return read_database(in, key, cache);
}

// What reading frees of the heap stays there for what comes next: the document itself lives in
// pages of its own, given back as it is read, and trimming the heap cost the open up to 6 ms.
Result<Database> read_database(ByteStream& file, const CompositeKey& key, DerivedKey* cache) {
    return read_model(file, key, cache);
}

}  // namespace kdbx
