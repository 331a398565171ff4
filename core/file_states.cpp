#include "core/file_states.h"

#include <algorithm>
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

void FileStates::take(const kdbx::Database& db) {
    std::unordered_map<kdbx::Uuid, Object, UuidHash> now;
    now.reserve(objects_.size());
    const auto walk = [&](const auto& self, const kdbx::Group& group, const kdbx::Group* parent) -> void {
        Object& g = now[group.uuid];
        g.content = group_state(group);
        if (parent) g.place = place_state(parent->uuid, group.times.location_changed);
        for (const auto& e : group.entries) {
            Object& o = now[e.uuid];
            o.content = entry_state(e, db);
            o.place = place_state(group.uuid, e.times.location_changed);
        }
        for (const auto& child : group.groups) self(self, child, &group);
    };
    walk(walk, db.root, nullptr);
    for (const auto& record : db.deleted_objects)
        if (auto [it, added] = now.try_emplace(record.uuid); added) it->second.content = deleted_state(record.deletion_time);

    // What the file held before stays known as seen, for objects gone from it too.
    const auto remember = [](Object& into, StateHash state) {
        if (state != 0 && std::find(into.earlier.begin(), into.earlier.end(), state) == into.earlier.end())
            into.earlier.push_back(state);
    };
    for (auto& [id, before] : objects_) {
        Object& after = now[id];
        after.earlier = std::move(before.earlier);
        if (before.content != after.content) remember(after, before.content);
        if (before.place != after.place) remember(after, before.place);
    }
    objects_ = std::move(now);
}

}  // namespace core
