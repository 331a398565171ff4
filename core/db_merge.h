// Merging one KDBX database into another copy of the same vault, with a log of what changed.
//
// Groups, entries and custom icons are matched by UUID. Content differences are settled by the
// later LastModificationTime (the destination wins a tie), locations by the later
// LocationChanged, and the histories of both sides are combined. Deleted-object records of both
// sides apply: an object whose deletion is not older than its last change is removed, and a
// group is removed only once nothing that survives lies below it.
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

// Merges `source` into `destination` in place. Throws only on resource exhaustion or on a
// database that holds one UUID twice (std::runtime_error); callers merge into a working copy.
MergeLog merge_databases(kdbx::Database& destination, const kdbx::Database& source);

}  // namespace core
