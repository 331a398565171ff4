/*
 * Merges a source database into a destination, matching groups and entries by UUID and settling
 * differences by their times, with an optional TieBreak for equal ones. Merger flattens the
 * destination's tree into maps, walks the source tree from parent to child, applies the deletions
 * of both sides and then builds the tree again from the maps. Content and location are settled
 * separately, each by its own time. The same_ comparisons and the _state hashes describe the same
 * content, so a field added to one must be added to the other.
 */
#include "core/db_merge.h"

#include "core/siphash.h"

#include <botan/system_rng.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace core {
namespace {

// Without the multiplication, UUIDs whose two halves are equal would all hash to zero. The result
// depends on the machine's byte order, which does not matter for maps held in memory.
struct UuidHash {
    std::size_t operator()(const kdbx::Uuid& id) const noexcept {
        std::uint64_t a = 0, b = 0;
        std::memcpy(&a, id.bytes.data(), 8);
        std::memcpy(&b, id.bytes.data() + 8, 8);
        return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};

template <class T>
using UuidMap = std::unordered_map<kdbx::Uuid, T, UuidHash>;
using UuidSet = std::unordered_set<kdbx::Uuid, UuidHash>;

// The default time value stands for a time that was not recorded.
bool has_time(kdbx::Time t) { return t != kdbx::Time{}; }

// ---- comparisons (entries may come from two databases, each with its own binary pool) ----

bool same_custom_data(const std::vector<kdbx::CustomDataItem>& a, const std::vector<kdbx::CustomDataItem>& b) {
    // Order counts here, as it does in hash_custom_data.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
    return true;
}

// What one program leaves out and another writes out as its default (an empty text, a quality
// check that is on) means the same.
bool same_text(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a.value_or(std::string{}) == b.value_or(std::string{});
}

bool same_auto_type(const kdbx::AutoType& a, const kdbx::AutoType& b) {
    return a.enabled == b.enabled && a.obfuscation == b.obfuscation &&
           same_text(a.default_sequence, b.default_sequence) && a.associations == b.associations;
}

bool same_times(const kdbx::Times& a, const kdbx::Times& b) {
    // Access statistics and the location time are not content.
    return a.creation == b.creation && a.last_modification == b.last_modification && a.expiry == b.expiry &&
           a.expires == b.expires;
}

bool same_strings(const kdbx::Entry& a, const kdbx::Entry& b) {
    // Equal counts plus a match for each field of a make the two sets equal, whatever their order,
    // as long as no key repeats within an entry.
    if (a.strings.size() != b.strings.size()) return false;
    for (const auto& f : a.strings) {
        const kdbx::StringField* g = b.field(f.key);
        if (!g || g->protect != f.protect || !(g->value == f.value)) return false;
    }
    return true;
}

// Null for a reference past the end of the pool; callers treat such a dangling reference as a
// state of its own.
const kdbx::SecureBytes* pool_bytes(const kdbx::Database& db, std::uint32_t ref) {
    return ref < db.binaries.size() ? &db.binaries[ref].data : nullptr;
}

bool same_binaries(const kdbx::Entry& a, const kdbx::Database& pa, const kdbx::Entry& b, const kdbx::Database& pb) {
    if (a.binaries.size() != b.binaries.size()) return false;
    for (const auto& ra : a.binaries) {
        auto rb = std::find_if(b.binaries.begin(), b.binaries.end(),
                               [&](const kdbx::BinaryRef& r) { return r.key == ra.key; });
        if (rb == b.binaries.end()) return false;
        // Within one pool an equal index means equal bytes, which saves comparing them. Across
        // pools the index says nothing: the same bytes may be number 0 in one and number 3 in the
        // other.
        if (&pa == &pb && ra.ref == rb->ref) continue;
        const auto* ba = pool_bytes(pa, ra.ref);
        const auto* bb = pool_bytes(pb, rb->ref);
        // Two dangling references count as equal, a dangling one and a real one do not.
        if (!ba || !bb ? ba != bb : *ba != *bb) return false;
    }
    return true;
}

// Each entry comes with the pool its references index. UUID, history and location are left out:
// history has its own comparison, and a mere move must not look like an edit.
bool same_entry(const kdbx::Entry& a, const kdbx::Database& pa, const kdbx::Entry& b, const kdbx::Database& pb) {
    return a.icon == b.icon && a.custom_icon == b.custom_icon && a.foreground_color == b.foreground_color &&
           a.background_color == b.background_color && a.override_url == b.override_url && a.tags == b.tags &&
           a.quality_check.value_or(true) == b.quality_check.value_or(true) && same_times(a.times, b.times) &&
           same_strings(a, b) && same_binaries(a, pa, b, pb) && same_auto_type(a.auto_type, b.auto_type) &&
           same_custom_data(a.custom_data, b.custom_data) && a.unknown_xml == b.unknown_xml;
}

bool same_history(const kdbx::Entry& a, const kdbx::Database& pa, const kdbx::Entry& b, const kdbx::Database& pb) {
    if (a.history.size() != b.history.size()) return false;
    for (std::size_t i = 0; i < a.history.size(); ++i)
        if (!same_entry(a.history[i], pa, b.history[i], pb)) return false;
    return true;
}

// Compares a group's own data alone; its children are matched one by one as the source tree is
// walked.
bool same_group(const kdbx::Group& a, const kdbx::Group& b) {
    return a.name == b.name && a.notes == b.notes && a.icon == b.icon && a.custom_icon == b.custom_icon &&
           same_times(a.times, b.times) && a.is_expanded == b.is_expanded &&
           a.default_auto_type_sequence == b.default_auto_type_sequence && a.enable_auto_type == b.enable_auto_type &&
           a.enable_searching == b.enable_searching && a.last_top_visible_entry == b.last_top_visible_entry &&
           same_text(a.tags, b.tags) && same_custom_data(a.custom_data, b.custom_data) && a.unknown_xml == b.unknown_xml;
}

// ---- keyed hashes of the same content (see entry_state and group_state) ----

// SipHash with a key drawn once for the process: the hashes cover secret values.
class StateHasher {
public:
    // The kind goes in first, so that states of an entry, a group, a place and a deletion start
    // from different input.
    explicit StateHasher(char kind) : hash_(process_key()) { number(static_cast<std::uint64_t>(kind)); }
    void number(std::uint64_t v) { hash_.update(v); }
    void time(kdbx::Time t) { number(static_cast<std::uint64_t>(t.time_since_epoch().count())); }
    // The length goes before the bytes; without it "ab" followed by "c" would feed the same input
    // as "a" followed by "bc".
    void text(std::string_view s) {
        number(s.size());
        hash_.update({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    }
    void bytes(std::span<const std::uint8_t> b) {
        number(b.size());
        hash_.update(b);
    }
    void uuid(const std::optional<kdbx::Uuid>& id) {
        // The flag tells a missing id from one that is present. The bytes need no length, as a
        // UUID has a fixed size.
        number(id.has_value());
        if (id) hash_.update(id->bytes);
    }
    StateHash done() { return hash_.finish(); }

private:
    static const std::array<std::uint64_t, 2>& process_key() {
        // Because the key is random for each process, states can be compared with one another just
        // within a run and mean nothing once stored.
        static const std::array<std::uint64_t, 2> key = [] {
            std::array<std::uint64_t, 2> k{};
            Botan::system_rng().randomize(reinterpret_cast<std::uint8_t*>(k.data()), sizeof k);
            return k;
        }();
        return key;
    }
    SipHash hash_;
};

// Calls `visit` with the items in the order of their keys (the order same_entry matches them in).
template <class T, class F>
void by_key(const std::vector<T>& items, F&& visit) {
    const auto earlier = [](const T* a, const T* b) { return a->key < b->key; };
    // Up to 16 items are sorted through pointers on the stack, which saves an allocation; both
    // ways visit in the same order.
    if (items.size() <= 16) {
        std::array<const T*, 16> sorted;
        for (std::size_t i = 0; i < items.size(); ++i) sorted[i] = &items[i];
        std::sort(sorted.begin(), sorted.begin() + items.size(), earlier);
        for (std::size_t i = 0; i < items.size(); ++i) visit(*sorted[i]);
        return;
    }
    std::vector<const T*> sorted;
    for (const auto& item : items) sorted.push_back(&item);
    std::sort(sorted.begin(), sorted.end(), earlier);
    for (const T* item : sorted) visit(*item);
}

// Covers the fields of same_times and no others. The flag keeps a missing modification time apart
// from one that equals the default.
void hash_times(StateHasher& h, const kdbx::Times& t) {
    h.time(t.creation);
    h.number(t.last_modification.has_value());
    if (t.last_modification) h.time(*t.last_modification);
    h.time(t.expiry);
    h.number(t.expires);
}

void hash_custom_data(StateHasher& h, const std::vector<kdbx::CustomDataItem>& items) {
    h.number(items.size());
    for (const auto& item : items) {
        h.text(item.key);
        h.text(item.value.view());
    }
}

void hash_unknown(StateHasher& h, const std::vector<kdbx::SecureString>& elements) {
    h.number(elements.size());
    for (const auto& e : elements) h.text(e.view());
}

// An absent modification time counts as the oldest.
kdbx::Time last_change(const kdbx::Times& t) {
    // An edit and a move both count as a change when weighed against a deletion: an entry edited
    // at 10:00 and moved at 12:00 outlives a deletion of 11:00.
    return std::max(t.last_modification.value_or(kdbx::Time{}), t.location_changed);
}

// A group's own data: the whole group, less its entries and subgroups.
kdbx::Group own_data(const kdbx::Group& g) {
    kdbx::Group out = g;
    out.entries.clear();
    out.groups.clear();
    return out;
}

// ---- the destination, flattened so that moves, additions and removals are cheap ----

struct FlatGroup {
    kdbx::Group data;  // without its children
    // Unset for the root alone. A parent and its child lists must agree: whoever changes one
    // changes the other, since rebuild follows the lists while is_below and the depth count follow
    // the parents.
    std::optional<kdbx::Uuid> parent;
    std::vector<kdbx::Uuid> groups;
    std::vector<kdbx::Uuid> entries;
};

struct FlatEntry {
    kdbx::Entry data;
    kdbx::Uuid parent;
};

// Serves for one run: run() empties the destination's tree into the maps and gives the log away at
// the end. It keeps references to both databases, which must outlive it.
class Merger {
public:
    Merger(kdbx::Database& dest, const kdbx::Database& src, const TieBreak* ties)
        : dest_(dest), src_(src), ties_(ties) {}

    MergeLog run() {
        // Read before flatten moves the root away; it later names the starting point of rebuild.
        root_ = dest_.root.uuid;
        flatten(std::move(dest_.root), std::nullopt);
        dest_.root = kdbx::Group{};
        // Checked before anything is merged. Otherwise the second use of a UUID in the source
        // would find the object just added from the first and be merged with it as if it were the
        // destination's.
        check_unique(src_.root, src_seen_);

        merge_icons();
        merge_group(src_.root, std::nullopt);
        // Runs after the whole source tree is in, so that a deletion recorded on one side is
        // weighed against the latest change of either.
        apply_deletions();
        // Logged this late because an object that was added and deleted again in this run has been
        // taken off these lists.
        for (const auto& id : created_groups_) log(MergeEventKind::Created, MergeObject::Group, id);
        for (const auto& id : created_entries_) log(MergeEventKind::Created, MergeObject::Entry, id);

        dest_.root = rebuild(root_);
        // Needs the keys of groups_, which rebuild leaves in place although it moves the data out.
        adopt_recycle_bin();
        return std::move(log_);
    }

private:
    // A tie of times between two different versions goes to the source only when asked.
    bool source_wins_tie(const kdbx::Uuid& id, StateHash ours, StateHash theirs) const {
        // Without a TieBreak the destination keeps its version.
        return ties_ && ties_->source_wins(id, ours, theirs);
    }

    // An entry's tie: a version that is among the other side's earlier versions is the older
    // one (an edit keeps what it replaced), and so is a source version made on one that the file
    // held before ours (a stale copy written back). Otherwise the TieBreak decides.
    bool entry_tie_to_source(const kdbx::Entry& d, const kdbx::Entry& s) const {
        if (!ties_) return false;
        // Both entries are read against the destination's pool, because merge_content gets a
        // source copy whose references are already translated.
        const StateHash ours = entry_state(d, dest_), theirs = entry_state(s, dest_);
        const auto among = [&](const std::vector<kdbx::Entry>& history, StateHash state) {
            return std::any_of(history.begin(), history.end(),
                               [&](const kdbx::Entry& v) { return entry_state(v, dest_) == state; });
        };
        // Asked first, so the destination also stays when each version is found in the other's
        // history.
        if (among(d.history, theirs)) return false;
        if (among(s.history, ours)) return true;
        for (const kdbx::Entry& v : s.history)
            if (ties_->held_before(d.uuid, entry_state(v, dest_), ours)) return false;
        return ties_->source_wins(d.uuid, ours, theirs);
    }

    void log(MergeEventKind kind, MergeObject object, const kdbx::Uuid& id) {
        log_.events.push_back(MergeEvent{kind, object, id});
    }

    void warn(std::string text) { log_.warnings.push_back(std::move(text)); }

    [[noreturn]] static void duplicate(const kdbx::Uuid& id) {
        throw std::runtime_error(fmt::format("the UUID {} is used twice", id.to_string()));
    }

    void check_unique(const kdbx::Group& group, UuidSet& seen) {
        // Groups and entries share one set, so a group and an entry with the same UUID are refused
        // too.
        if (!seen.insert(group.uuid).second) duplicate(group.uuid);
        for (const auto& e : group.entries)
            if (!seen.insert(e.uuid).second) duplicate(e.uuid);
        for (const auto& child : group.groups) check_unique(child, seen);
    }

    void flatten(kdbx::Group group, std::optional<kdbx::Uuid> parent) {
        // The ids are copied out before their objects are moved into the maps, as the lists and
        // the children still need them.
        const kdbx::Uuid id = group.uuid;
        FlatGroup flat;
        flat.parent = parent;
        for (auto& entry : group.entries) {
            const kdbx::Uuid eid = entry.uuid;
            flat.entries.push_back(eid);
            if (groups_.contains(eid) || !entries_.emplace(eid, FlatEntry{std::move(entry), id}).second)
                duplicate(eid);
        }
        // The children are taken out first, so that what is stored as the group's data holds none;
        // their ids are listed before the loop at the end moves them away.
        std::vector<kdbx::Group> children = std::move(group.groups);
        group.entries.clear();
        group.groups.clear();
        for (const auto& child : children) flat.groups.push_back(child.uuid);
        flat.data = std::move(group);
        if (entries_.contains(id) || !groups_.emplace(id, std::move(flat)).second) duplicate(id);
        for (auto& child : children) flatten(std::move(child), id);
    }

    kdbx::Group rebuild(const kdbx::Uuid& id) {
        FlatGroup& flat = groups_.at(id);
        kdbx::Group group = std::move(flat.data);
        group.entries.reserve(flat.entries.size());
        // The lists decide both membership and order. An id that a list names but the map lacks
        // makes at() throw, so removals must touch both.
        for (const auto& eid : flat.entries) group.entries.push_back(std::move(entries_.at(eid).data));
        group.groups.reserve(flat.groups.size());
        for (const auto& gid : flat.groups) group.groups.push_back(rebuild(gid));
        return group;
    }

    // ---- binaries: the source's pool references translated into the destination's pool ----

    std::uint32_t import_binary(std::uint32_t src_ref) {
        // Each source reference is translated once; entries and history versions that share an
        // attachment get the same answer.
        if (auto it = binary_map_.find(src_ref); it != binary_map_.end()) return it->second;
        const kdbx::SecureBytes* bytes = pool_bytes(src_, src_ref);
        std::uint32_t index = 0;
        if (!bytes) {
            // A dangling reference stays dangling: point past the pool.
            index = static_cast<std::uint32_t>(-1);
        } else {
            // The destination's pool is hashed when the first attachment has to be imported, so a
            // merge that brings none does not pay for it.
            if (!pool_indexed_) {
                for (std::size_t i = 0; i < dest_.binaries.size(); ++i)
                    pool_index_.emplace(hash_bytes(dest_.binaries[i].data), static_cast<std::uint32_t>(i));
                pool_indexed_ = true;
            }
            const std::size_t h = hash_bytes(*bytes);
            bool found = false;
            // A hash shared by different bytes is possible, so the bytes themselves decide. Source
            // bytes 0 that the destination holds as number 3 are mapped to 3 and not stored again.
            for (auto [it, end] = pool_index_.equal_range(h); it != end; ++it)
                if (dest_.binaries[it->second].data == *bytes) {
                    index = it->second;
                    found = true;
                    break;
                }
            if (!found) {
                index = static_cast<std::uint32_t>(dest_.binaries.size());
                dest_.binaries.push_back(kdbx::Binary{*bytes, src_.binaries[src_ref].protect});
                // Indexed at once, so that another source reference to equal bytes finds this
                // copy.
                pool_index_.emplace(h, index);
            }
        }
        binary_map_.emplace(src_ref, index);
        return index;
    }

    static std::size_t hash_bytes(const kdbx::SecureBytes& bytes) {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    // A copy of a source entry (and its history) whose attachments refer to the destination pool.
    kdbx::Entry import_entry(const kdbx::Entry& source) {
        // History versions hold references of their own and are translated as well; left alone
        // they would point at unrelated binaries of the destination's pool.
        kdbx::Entry copy = source;
        for (auto& ref : copy.binaries) ref.ref = import_binary(ref.ref);
        for (auto& version : copy.history)
            for (auto& ref : version.binaries) ref.ref = import_binary(ref.ref);
        return copy;
    }

    // ---- custom icons ----

    void merge_icons() {
        for (const auto& icon : src_.meta.custom_icons) {
            auto it = std::find_if(dest_.meta.custom_icons.begin(), dest_.meta.custom_icons.end(),
                                   [&](const kdbx::CustomIcon& c) { return c.uuid == icon.uuid; });
            // An icon unknown here is copied. A known one that differs is replaced just when the
            // source's time is set and later than ours, or ours is missing; on equal times ours
            // stays and no TieBreak is asked.
            if (it == dest_.meta.custom_icons.end()) {
                dest_.meta.custom_icons.push_back(icon);
                log(MergeEventKind::Created, MergeObject::CustomIcon, icon.uuid);
            } else if ((it->data != icon.data || it->name != icon.name) && icon.last_modification &&
                       (!it->last_modification || *icon.last_modification > *it->last_modification)) {
                *it = icon;
                log(MergeEventKind::Updated, MergeObject::CustomIcon, icon.uuid);
            }
        }
    }

    // ---- locations ----

    bool is_below(const kdbx::Uuid& group, const kdbx::Uuid& ancestor) {
        // The climb starts at the group itself, so a group counts as below itself. It ends at the
        // root, which has no parent, and thus relies on there being no cycle.
        for (std::optional<kdbx::Uuid> g = group; g; g = groups_.at(*g).parent)
            if (*g == ancestor) return true;
        return false;
    }

    static void detach(std::vector<kdbx::Uuid>& list, const kdbx::Uuid& id) {
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
    }

    // Moves the object where the later of the two moves put it; returns whether it moved.
    bool settle_location(const kdbx::Uuid& id, bool is_group, kdbx::Uuid& parent, kdbx::Time& dest_lc,
                         const kdbx::Uuid& src_parent, kdbx::Time src_lc) {
        if (parent == src_parent) return false;
        // Without both times there is no telling which move was the later one.
        if (!has_time(dest_lc) || !has_time(src_lc)) {
            warn(fmt::format("no location time for {}; it stays where it is", id.to_string()));
            return false;
        }
        // Moved here at 10:00 and there at 11:00, the object follows the source; the other way
        // round it stays. On equal times the TieBreak compares the two places, not the contents.
        if (src_lc < dest_lc ||
            (src_lc == dest_lc && !source_wins_tie(id, place_state(parent, dest_lc), place_state(src_parent, src_lc))))
            return false;
        // Happens when the source's parent could not be added, as with the root of a source whose
        // root UUID differs from ours.
        if (!groups_.contains(src_parent)) {
            warn(fmt::format("the group {} is missing; {} stays where it is", src_parent.to_string(), id.to_string()));
            return false;
        }
        // Arises when one side moved A into B and the other B into A. Carrying out both would form
        // a ring cut off from the root: rebuild would not reach it and is_below would not end.
        if (is_group && is_below(src_parent, id)) {
            warn(fmt::format("{} cannot move into its own subgroup; it stays where it is", id.to_string()));
            return false;
        }
        FlatGroup& from = groups_.at(parent);
        FlatGroup& to = groups_.at(src_parent);
        // The id leaves the old list before parent is overwritten, as parent is what finds that
        // list.
        detach(is_group ? from.groups : from.entries, id);
        (is_group ? to.groups : to.entries).push_back(id);
        // Both are references, so the caller's parent and location time change together; a later
        // comparison then sees the time of the move that won.
        parent = src_parent;
        dest_lc = src_lc;
        return true;
    }

    // ---- groups and entries ----

    void merge_group(const kdbx::Group& source, std::optional<kdbx::Uuid> src_parent) {
        // A group is handled before its children, so a child finds its source parent in groups_ if
        // that group could be added at all.
        const kdbx::Uuid id = source.uuid;
        if (auto it = groups_.find(id); it != groups_.end()) {
            FlatGroup& flat = it->second;
            const auto& ours = flat.data.times.last_modification;
            const auto& theirs = source.times.last_modification;
            // A missing modification time compares as earlier than any set one, and two missing
            // ones as a tie.
            if (!same_group(flat.data, source) &&
                (theirs > ours || (theirs == ours && source_wins_tie(id, group_state(flat.data), group_state(source))))) {
                // The source's data wins; where the group lies is settled below.
                kdbx::Group& d = flat.data;
                kdbx::Group updated = own_data(source);
                // Location data keeps the destination's values here. Taking over the source's time
                // would make settle_location see a tie where the source had moved the group later.
                updated.times.location_changed = d.times.location_changed;
                updated.previous_parent = d.previous_parent;
                d = std::move(updated);
                log(MergeEventKind::Updated, MergeObject::Group, id);
            }
            // The destination's root has no parent and is not moved, even if it lies deeper in the
            // source's tree.
            if (src_parent && flat.parent && id != root_) {
                // A copy, because settle_location wants a plain UUID to write to and the stored
                // parent is optional.
                kdbx::Uuid parent = *flat.parent;
                if (settle_location(id, true, parent, flat.data.times.location_changed, *src_parent,
                                    source.times.location_changed)) {
                    flat.parent = parent;
                    log(MergeEventKind::Moved, MergeObject::Group, id);
                }
            }
        } else if (!src_parent || !groups_.contains(*src_parent)) {
            warn(fmt::format("the group {} has no parent here and is not added", id.to_string()));
        } else {
            FlatGroup flat;
            // Added without children; the calls below bring them in one by one, so those that the
            // destination already has elsewhere are not duplicated.
            flat.data = own_data(source);
            flat.parent = src_parent;
            groups_.at(*src_parent).groups.push_back(id);
            groups_.emplace(id, std::move(flat));
            created_groups_.push_back(id);
        }
        // Done even when the group itself was not added: entries and subgroups that the
        // destination already knows still get their content merged.
        for (const auto& entry : source.entries) merge_entry(entry, id);
        for (const auto& child : source.groups) merge_group(child, id);
    }

    void merge_entry(const kdbx::Entry& source, const kdbx::Uuid& src_parent) {
        const kdbx::Uuid id = source.uuid;
        auto it = entries_.find(id);
        if (it == entries_.end()) {
            if (!groups_.contains(src_parent)) {
                warn(fmt::format("the entry {} has no group here and is not added", id.to_string()));
                return;
            }
            // A new entry comes over whole, with its history, its times and its attachments
            // translated to the destination's pool.
            entries_.emplace(id, FlatEntry{import_entry(source), src_parent});
            groups_.at(src_parent).entries.push_back(id);
            created_entries_.push_back(id);
            return;
        }
        FlatEntry& flat = it->second;
        kdbx::Entry& d = flat.data;
        // Compared across the two pools first, so an entry that is the same on both sides is
        // neither copied nor has its attachments imported.
        if (!(same_entry(d, dest_, source, src_) && same_history(d, dest_, source, src_))) {
            if (merge_content(d, import_entry(source))) log(MergeEventKind::Updated, MergeObject::Entry, id);
        }
        // Settled whichever content has won, so one entry can be logged both as updated and as
        // moved.
        if (settle_location(id, false, flat.parent, d.times.location_changed, src_parent,
                            source.times.location_changed))
            log(MergeEventKind::Moved, MergeObject::Entry, id);
    }

    // Settles the content of an entry on both sides; `s` already refers to the destination pool.
    // Returns whether the destination's entry changed.
    bool merge_content(kdbx::Entry& d, kdbx::Entry s) {
        // The later modification wins and the other version goes into the history. Say ours is of
        // 12:00 with a version of 9:00, and the source's is of 11:00 with versions of 9:00 (the
        // same) and 10:00. Ours stays current, and its history becomes 9:00, 10:00, 11:00.
        const bool source_wins = s.times.last_modification > d.times.last_modification ||
                                 (s.times.last_modification == d.times.last_modification &&
                                  !same_entry(d, dest_, s, dest_) && entry_tie_to_source(d, s));
        const kdbx::Entry& winner = source_wins ? s : d;
        const kdbx::Entry& loser = source_wins ? d : s;

        // Both histories, newest first; on equal times the destination's versions come first.
        std::vector<const kdbx::Entry*> all;
        // Histories are stored oldest first, hence the reverse walk. The stable sort then keeps
        // the destination's versions ahead of the source's on equal times.
        for (auto v = d.history.rbegin(); v != d.history.rend(); ++v) all.push_back(&*v);
        for (auto v = s.history.rbegin(); v != s.history.rend(); ++v) all.push_back(&*v);
        std::stable_sort(all.begin(), all.end(), [](const kdbx::Entry* a, const kdbx::Entry* b) {
            return a->times.last_modification > b->times.last_modification;
        });
        auto already_there = [&](const std::vector<const kdbx::Entry*>& list, const kdbx::Entry& v) {
            // The times are compared first because that is cheap and rules out most candidates
            // before the full comparison.
            return std::any_of(list.begin(), list.end(), [&](const kdbx::Entry* k) {
                return k->times.last_modification == v.times.last_modification && same_entry(*k, dest_, v, dest_);
            });
        };
        std::vector<const kdbx::Entry*> combined;
        for (const kdbx::Entry* v : all)
            if (!already_there(combined, *v)) combined.push_back(v);

        // Its own history is already in the list, and a version carries none. The copy must live
        // until the result is built, since combined may point at it.
        kdbx::Entry loser_version = loser;
        loser_version.history.clear();
        // A losing version that equals the winner or is in either history already adds nothing and
        // is left out.
        if (!same_entry(loser_version, dest_, winner, dest_) && !already_there(combined, loser_version)) {
            // Goes in before the first older version, which keeps the list newest first; the list
            // is not sorted again.
            auto at = std::find_if(combined.begin(), combined.end(), [&](const kdbx::Entry* k) {
                return k->times.last_modification < loser_version.times.last_modification;
            });
            combined.insert(at, &loser_version);
        }

        // Built apart from d, because winner and the pointers in combined may refer to d and its
        // history. Overwriting d any earlier would pull them from under the loop.
        kdbx::Entry result = winner;
        result.history.clear();
        result.history.reserve(combined.size());
        for (auto v = combined.rbegin(); v != combined.rend(); ++v) {
            result.history.push_back(**v);
            result.history.back().history.clear();
        }
        // Where the entry lies is not decided here; merge_entry calls settle_location with the
        // destination's old time next.
        result.times.location_changed = d.times.location_changed;
        result.previous_parent = d.previous_parent;
        // When the source's version is merely one that our history already holds, the result
        // equals what was there, and no update is reported.
        const bool changed = !(same_entry(result, dest_, d, dest_) && same_history(result, dest_, d, dest_));
        if (changed) d = std::move(result);
        return changed;
    }

    // ---- deletions ----

    void apply_deletions() {
        UuidMap<kdbx::Time> records;
        // The map has no order of its own, so this list keeps the records in the order first seen,
        // the destination's before the source's. A UUID recorded twice keeps its later time.
        std::vector<kdbx::Uuid> order;
        auto take = [&](const std::vector<kdbx::DeletedObject>& list) {
            for (const auto& r : list) {
                auto [it, added] = records.emplace(r.uuid, r.deletion_time);
                if (added)
                    order.push_back(r.uuid);
                else
                    it->second = std::max(it->second, r.deletion_time);
            }
        };
        take(dest_.deleted_objects);
        take(src_.deleted_objects);

        UuidSet created(created_groups_.begin(), created_groups_.end());
        created.insert(created_entries_.begin(), created_entries_.end());
        auto removed = [&](MergeObject object, const kdbx::Uuid& id) {
            // An object that came in with this same run leaves no trace in the log: its creation
            // is dropped and no deletion is reported.
            if (created.erase(id) == 0) log(MergeEventKind::Deleted, object, id);
        };
        // A deletion of ours against the source's change of the same second: the object came
        // from the source alone, which has no such deletion.
        UuidMap<kdbx::Time> theirs;
        for (const auto& r : src_.deleted_objects) theirs.emplace(r.uuid, std::max(theirs[r.uuid], r.deletion_time));
        auto deletion_loses_tie = [&](const kdbx::Uuid& id, kdbx::Time when, const kdbx::Times& times, StateHash state) {
            if (when != last_change(times) || !created.contains(id)) return false;
            if (auto t = theirs.find(id); t != theirs.end() && t->second >= when) return false;
            return source_wins_tie(id, deleted_state(when), state);
        };

        std::vector<std::pair<std::size_t, kdbx::Uuid>> group_candidates;
        // Entries are removed in this pass, while groups are merely collected, since whether a
        // group is empty is known just after its entries have been dealt with.
        for (const auto& id : order) {
            const kdbx::Time when = records.at(id);
            if (auto it = entries_.find(id); it != entries_.end()) {
                const kdbx::Entry& e = it->second.data;
                if (when < last_change(e.times) || deletion_loses_tie(id, when, e.times, entry_state(e, dest_))) continue;
                detach(groups_.at(it->second.parent).entries, id);
                entries_.erase(it);
                removed(MergeObject::Entry, id);
            } else if (groups_.contains(id) && id != root_) {
                // Counts the ancestors: a group directly below the root has depth 1, its subgroup
                // 2. With both recorded as deleted, the subgroup goes first and leaves the outer
                // one empty.
                std::size_t depth = 0;
                for (auto p = groups_.at(id).parent; p; p = groups_.at(*p).parent) ++depth;
                group_candidates.emplace_back(depth, id);
            }
        }
        // Deepest first, so that a parent sees its children already gone.
        std::stable_sort(group_candidates.begin(), group_candidates.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [depth, id] : group_candidates) {
            FlatGroup& flat = groups_.at(id);
            const kdbx::Time when = records.at(id);
            // A group that still holds anything stays, however late its deletion, so an entry
            // changed after the deletion keeps its place.
            if (when < last_change(flat.data.times) || !flat.groups.empty() || !flat.entries.empty() ||
                deletion_loses_tie(id, when, flat.data.times, group_state(flat.data)))
                continue;
            // The parent is set, as the root was not collected. The list is changed before the
            // erase because flat is gone after it.
            detach(groups_.at(*flat.parent).groups, id);
            groups_.erase(id);
            removed(MergeObject::Group, id);
        }
        // By now created holds just the survivors, and run() logs what is left in these two lists.
        std::erase_if(created_groups_, [&](const kdbx::Uuid& id) { return !created.contains(id); });
        std::erase_if(created_entries_, [&](const kdbx::Uuid& id) { return !created.contains(id); });

        // Records of objects that still exist (changed after their deletion) are dropped.
        dest_.deleted_objects.clear();
        // Records of objects that are not here are kept even if nothing was removed for them, so
        // that a later merge with another copy can still apply them.
        for (const auto& id : order)
            if (!groups_.contains(id) && !entries_.contains(id))
                dest_.deleted_objects.push_back(kdbx::DeletedObject{id, records.at(id)});
    }

    // A destination without a working recycle bin takes the source's, when it came across.
    void adopt_recycle_bin() {
        auto exists = [&](const std::optional<kdbx::Uuid>& id) { return id && groups_.contains(*id); };
        // The source's bin must have survived the merge as a group here; otherwise the setting
        // would point at nothing.
        if (exists(dest_.meta.recycle_bin_uuid) || !exists(src_.meta.recycle_bin_uuid)) return;
        dest_.meta.recycle_bin_uuid = src_.meta.recycle_bin_uuid;
        dest_.meta.recycle_bin_enabled = src_.meta.recycle_bin_enabled;
        dest_.meta.recycle_bin_changed = src_.meta.recycle_bin_changed;
    }

    kdbx::Database& dest_;
    const kdbx::Database& src_;
    const TieBreak* ties_;
    kdbx::Uuid root_;
    UuidMap<FlatGroup> groups_;
    UuidMap<FlatEntry> entries_;
    UuidSet src_seen_;
    std::vector<kdbx::Uuid> created_groups_, created_entries_;
    std::unordered_map<std::uint32_t, std::uint32_t> binary_map_;
    // A multimap, because different bytes may have the same hash; each value is an index into the
    // destination's pool.
    std::unordered_multimap<std::size_t, std::uint32_t> pool_index_;
    bool pool_indexed_ = false;
    MergeLog log_;
};

}  // namespace

StateHash entry_state(const kdbx::Entry& e, const kdbx::Database& pool) {
    // Must follow same_entry field by field. The history is not covered, so the state stands for
    // one version and can be looked for among the earlier versions of another entry.
    StateHasher h('E');
    h.number(static_cast<std::uint64_t>(e.icon));
    h.uuid(e.custom_icon);
    h.text(e.foreground_color);
    h.text(e.background_color);
    h.text(e.override_url);
    h.text(e.tags);
    // A missing flag counts as true, as it does in same_entry.
    h.number(e.quality_check.value_or(true));
    hash_times(h, e.times);
    h.number(e.strings.size());
    // Visited by key, because same_strings ignores the order; hashed as stored, two equal entries
    // could get different states.
    by_key(e.strings, [&](const kdbx::StringField& f) {
        h.text(f.key);
        h.number(f.protect);
        h.text(f.value.view());
    });
    h.number(e.binaries.size());
    by_key(e.binaries, [&](const kdbx::BinaryRef& r) {
        h.text(r.key);
        // The bytes are hashed and not the index, so the same attachment gives the same state from
        // either pool. The flag marks a dangling reference.
        const kdbx::SecureBytes* bytes = pool_bytes(pool, r.ref);
        h.number(bytes != nullptr);
        if (bytes) h.bytes(*bytes);
    });
    h.number(e.auto_type.enabled);
    h.number(static_cast<std::uint64_t>(e.auto_type.obfuscation));
    h.text(e.auto_type.default_sequence.value_or(std::string{}));
    h.number(e.auto_type.associations.size());
    for (const auto& a : e.auto_type.associations) {
        h.text(a.window);
        h.text(a.sequence);
    }
    hash_custom_data(h, e.custom_data);
    hash_unknown(h, e.unknown_xml);
    return h.done();
}

StateHash group_state(const kdbx::Group& g) {
    StateHasher h('G');
    h.text(g.name);
    h.text(g.notes);
    h.number(static_cast<std::uint64_t>(g.icon));
    h.uuid(g.custom_icon);
    hash_times(h, g.times);
    h.number(g.is_expanded);
    h.text(g.default_auto_type_sequence);
    // Keeps three cases apart: 0 for not set, 1 for false and 2 for true.
    for (const auto& flag : {g.enable_auto_type, g.enable_searching}) h.number(flag ? 1 + *flag : 0);
    h.uuid(g.last_top_visible_entry);
    h.text(g.tags.value_or(std::string{}));
    hash_custom_data(h, g.custom_data);
    hash_unknown(h, g.unknown_xml);
    return h.done();
}

StateHash place_state(const kdbx::Uuid& parent, kdbx::Time location_changed) {
    // Parent and time together, so that two moves of the same second to different groups differ.
    StateHasher h('P');
    h.uuid(parent);
    h.time(location_changed);
    return h.done();
}

StateHash deleted_state(kdbx::Time deletion_time) {
    StateHasher h('D');
    h.time(deletion_time);
    return h.done();
}

MergeLog merge_databases(kdbx::Database& destination, const kdbx::Database& source, const TieBreak* ties) {
    return Merger(destination, source, ties).run();
}

}  // namespace core
