// Merging one KDBX database into another copy of the same vault, with a log of what changed.
//
// Groups, entries and custom icons are matched by UUID. Content differences are settled by the
// later LastModificationTime (the destination wins a tie), locations by the later
// LocationChanged, and the histories of both sides are combined. Deleted-object records of both
// sides apply: an object whose deletion is not older than its last change is removed, and a
// group is removed only once nothing that survives lies below it. A tie of times between two
// versions that differ (a deletion against a change among them) may instead go to the source
// when a TieBreak says so; for an entry, a version found among the other side's earlier
// versions is the older one, and so is a source version made on one that came before ours,
// before the TieBreak is asked.
#pragma once

#include "kdbx/model.h"

#include <string>
#include <vector>

namespace core {

enum class MergeEventKind : std::uint8_t { Created, Deleted, Moved, Updated };
enum class MergeObject : std::uint8_t { Entry, Group, CustomIcon };

struct MergeEvent {
    MergeEventKind kind;
    MergeObject object;
    kdbx::Uuid id;
};

struct MergeLog {
    std::vector<std::string> warnings;
    std::vector<MergeEvent> events;
};

// A keyed hash of what the merge compares of one version of an object: its content (as
// same_entry and same_group compare it), its place (parent and LocationChanged) or its
// deletion. Equal versions hash alike; the key is drawn once per process, so no hash tells
// anything about the values it covers.
using StateHash = std::uint64_t;
// `pool` holds the entry's attachments; their bytes are hashed, not their pool numbers.
StateHash entry_state(const kdbx::Entry& entry, const kdbx::Database& pool);
StateHash group_state(const kdbx::Group& group);
StateHash place_state(const kdbx::Uuid& parent, kdbx::Time location_changed);
StateHash deleted_state(kdbx::Time deletion_time);

// Settles a tie: the two versions of an object carry the same time and differ, `ours` being
// the destination's state and `theirs` the source's. True gives the source's version the win.
class TieBreak {
public:
    virtual ~TieBreak() = default;
    virtual bool source_wins(const kdbx::Uuid& id, StateHash ours, StateHash theirs) const = 0;
    // Whether `earlier` is a state of the object known to have come before `later`.
    virtual bool held_before(const kdbx::Uuid& id, StateHash earlier, StateHash later) const = 0;
};

// Merges `source` into `destination` in place; `ties`, when given, settles ties of content,
// place and deletion against change. Throws only on resource exhaustion or on a database that
// holds one UUID twice (std::runtime_error); callers merge into a working copy.
MergeLog merge_databases(kdbx::Database& destination, const kdbx::Database& source, const TieBreak* ties = nullptr);

}  // namespace core
