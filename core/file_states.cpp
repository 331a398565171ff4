#include "core/file_states.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace core {

std::size_t FileStates::UuidHash::operator()(const kdbx::Uuid& id) const noexcept {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, id.bytes.data(), 8);
    std::memcpy(&b, id.bytes.data() + 8, 8);
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
}

void FileStates::file_is_current() {
    pending_ = true;
    unknown_ = false;
}

void FileStates::before_change(const kdbx::Database& vault) {
    if (!pending_) return;
    take(vault);
    pending_ = false;
}

void FileStates::before_merge(const kdbx::Database& vault, bool unsaved) {
    if (!pending_) return;
    if (unsaved)
        unknown_ = true;
    else
        take(vault);
    pending_ = false;
}

void FileStates::file_read(const kdbx::Database& file) {
    take(file);
    pending_ = false;
    unknown_ = false;
}

bool FileStates::source_wins(const kdbx::Uuid& id, StateHash ours, StateHash theirs) const {
    if (pending_ || unknown_) return false;
    const auto it = objects_.find(id);
    if (it == objects_.end()) return false;
    const Object& o = it->second;
    const auto seen = [&](StateHash state) {
        return state == o.content || state == o.place ||
               std::find(o.earlier.begin(), o.earlier.end(), state) != o.earlier.end();
    };
    // Ours is a version the file held (we did not change it since), theirs one it never held.
    return seen(ours) && !seen(theirs);
}

bool FileStates::held_before(const kdbx::Uuid& id, StateHash earlier, StateHash later) const {
    if (pending_ || unknown_) return false;
    const auto it = objects_.find(id);
    if (it == objects_.end()) return false;
    const Object& o = it->second;
    // The states in the order the file held them: the earlier ones, then the last.
    const auto position = [&](StateHash state) -> std::size_t {
        if (state == o.content) return o.earlier.size();
        const auto at = std::find(o.earlier.begin(), o.earlier.end(), state);
        return at == o.earlier.end() ? SIZE_MAX : static_cast<std::size_t>(at - o.earlier.begin());
    };
    const std::size_t e = position(earlier), l = position(later);
    return e != SIZE_MAX && l != SIZE_MAX && e < l;
}

void FileStates::take(const kdbx::Database& db) {
    // Only what changed lately can tie with another writer's change: a tie needs both versions
    // made in the same second. The rest is not hashed (a tie there keeps ours, as before), so
    // the first change after each save costs little however large the vault.
    const kdbx::Time since = kdbx::now_seconds() - kRecent;
    const auto recent = [&](const kdbx::Times& t) {
        return t.last_modification.value_or(kdbx::Time{}) >= since || t.location_changed >= since;
    };
    // The map is updated in place: what the file held before stays known as seen.
    ++generation_;
    const auto hold = [&](const kdbx::Uuid& id, StateHash content, StateHash place) {
        Object& o = objects_[id];
        for (const auto& [before, after] : {std::pair(o.content, content), std::pair(o.place, place)})
            if (before != 0 && before != after &&
                std::find(o.earlier.begin(), o.earlier.end(), before) == o.earlier.end())
                o.earlier.push_back(before);
        o.content = content;
        o.place = place;
        o.generation = generation_;
    };
    const auto walk = [&](const auto& self, const kdbx::Group& group, const kdbx::Group* parent) -> void {
        if (recent(group.times))
            hold(group.uuid, group_state(group), parent ? place_state(parent->uuid, group.times.location_changed) : 0);
        for (const auto& e : group.entries)
            if (recent(e.times)) hold(e.uuid, entry_state(e, db), place_state(group.uuid, e.times.location_changed));
        for (const auto& child : group.groups) self(self, child, &group);
    };
    walk(walk, db.root, nullptr);
    for (const auto& record : db.deleted_objects) {
        if (record.deletion_time < since) continue;
        const auto it = objects_.find(record.uuid);
        if (it == objects_.end() || it->second.generation != generation_) hold(record.uuid, deleted_state(record.deletion_time), 0);
    }
    // Objects that are gone without a record, or no longer recent, are forgotten.
    std::erase_if(objects_, [&](const auto& item) { return item.second.generation != generation_; });
}

}  // namespace core
