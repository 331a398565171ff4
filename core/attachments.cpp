/*
 * Stores, reads and removes the files attached to entries. The bytes live in one pool per
 * database, and an entry holds only a name and an index into it, so equal contents are shared
 * between entries and their history versions. Setting and deleting snapshot the entry first, then
 * change its references and its modification time. Neither removes bytes from the pool;
 * binaries_compact does that and renumbers the references.
 */
#include "core/attachments.h"

#include "core/entries.h"
#include "kdbx/tree.h"
#include "kdbx/xml_chars.h"

#include <algorithm>

namespace core {
namespace {

CoreError attachment_not_found() { return CoreError::invalid(texts::attachment_not_found); }

// Returns null when no name matches. The pointer goes stale once the entry's list of references
// changes.
const kdbx::BinaryRef* find_ref(const kdbx::Entry& entry, std::string_view name) {
    for (const auto& ref : entry.binaries)
        if (ref.key == name) return &ref;
    return nullptr;
}

// Visits history versions as well as current entries. If they were skipped, compaction would drop
// bytes that an older version still uses.
template <class F>
void for_each_ref(kdbx::Group& group, const F& visit) {
    for (auto& entry : group.entries) {
        for (auto& ref : entry.binaries) visit(ref);
        for (auto& version : entry.history)
            for (auto& ref : version.binaries) visit(ref);
    }
    for (auto& child : group.groups) for_each_ref(child, visit);
}

}  // namespace

std::uint32_t binaries_intern(kdbx::Database& db, kdbx::SecureBytes bytes) {
    for (std::size_t i = 0; i < db.binaries.size(); ++i)
        if (db.binaries[i].data == bytes) {
            // Matching bytes are reused, and the shared copy becomes protected even if it was
            // stored without that mark.
            db.binaries[i].protect = true;
            return static_cast<std::uint32_t>(i);
        }
    db.binaries.push_back(kdbx::Binary{std::move(bytes), true});
    return static_cast<std::uint32_t>(db.binaries.size() - 1);
}

void binaries_compact(kdbx::Database& db) {
    std::vector<bool> used(db.binaries.size(), false);
    for_each_ref(db.root, [&](kdbx::BinaryRef& ref) {
        // A reference beyond the pool marks nothing, and the renumbering below leaves it as it is.
        if (ref.ref < used.size()) used[ref.ref] = true;
    });
    // Nothing to drop, which also covers an empty pool.
    if (std::all_of(used.begin(), used.end(), [](bool u) { return u; })) return;
    std::vector<std::uint32_t> new_index(db.binaries.size(), 0);
    std::vector<kdbx::Binary> kept;
    // With three binaries of which the second is unused, the new indexes are 0, 0 and 1: the third
    // moves to place 1, and references to 2 become 1. The middle 0 is not read, since nothing
    // refers to that place.
    for (std::size_t i = 0; i < db.binaries.size(); ++i) {
        if (!used[i]) continue;
        new_index[i] = static_cast<std::uint32_t>(kept.size());
        kept.push_back(std::move(db.binaries[i]));
    }
    for_each_ref(db.root, [&](kdbx::BinaryRef& ref) {
        if (ref.ref < new_index.size()) ref.ref = new_index[ref.ref];
    });
    db.binaries = std::move(kept);
}

CoreResult<kdbx::SecureBytes> attachment_get(const Vault& vault, const kdbx::Uuid& id, std::string_view name) {
    const kdbx::Entry* entry = kdbx::find_entry(vault.db.root, id);
    if (!entry) return fail(entry_not_found());
    const kdbx::BinaryRef* ref = find_ref(*entry, name);
    // An index beyond the pool is reported like a missing name.
    if (!ref || ref->ref >= vault.db.binaries.size()) return fail(attachment_not_found());
    return vault.db.binaries[ref->ref].data;
}

CoreResult<void> attachment_set(Vault& vault, const kdbx::Uuid& id, std::string_view name, kdbx::SecureBytes bytes) {
    kdbx::Entry* entry = kdbx::find_entry(vault.db.root, id);
    if (!entry) return fail(entry_not_found());
    // Taken before the change, so the history keeps the old reference.
    entry_snapshot(*entry);
    std::string key = kdbx::xml_text(name);  // as the file can hold it
    // A reference with the same name is replaced, not doubled. Its bytes stay in the pool, where
    // the snapshot may still need them.
    std::erase_if(entry->binaries, [&](const kdbx::BinaryRef& r) { return r.key == key; });
    const std::uint32_t index = binaries_intern(vault.db, std::move(bytes));
    entry->binaries.push_back(kdbx::BinaryRef{std::move(key), index});
    entry->times.last_modification = kdbx::now_seconds();
    return {};
}

CoreResult<void> attachment_delete(Vault& vault, const kdbx::Uuid& id, std::string_view name) {
    kdbx::Entry* entry = kdbx::find_entry(vault.db.root, id);
    if (!entry) return fail(entry_not_found());
    // Checked before the snapshot, so a wrong name leaves the entry and its history untouched.
    if (!find_ref(*entry, name)) return fail(attachment_not_found());
    entry_snapshot(*entry);
    std::erase_if(entry->binaries, [&](const kdbx::BinaryRef& r) { return r.key == name; });
    entry->times.last_modification = kdbx::now_seconds();
    return {};
}

}  // namespace core
