// What the vault file held when this program last read or wrote it, for the merge of a save.
//
// KDBX times count whole seconds: when another writer saves a change and this program saves
// within the same second, both versions of the object carry the same time. The merge then keeps
// ours, unless ours is a version the file held when read or written (we did not change it
// since; the version the merge kept over a stale copy counts too) and the file's version is
// none it held before (not a stale copy written back by a program that does not merge): then
// the file's version is the newer change and wins. (An entry's earlier versions settle it
// first where they can, with the order in which the file held the versions: see
// merge_databases.)
//
// Only keyed hashes of each object's states are kept (see entry_state): the file's last state of
// each object changed in the last day (older ones cannot tie with a change being made now), and
// the states seen in the file before. The vault's own states are taken when first needed
// (before its first change, or before a merge), so opening and writing pay nothing for them.
#pragma once

#include "core/db_merge.h"

#include <chrono>
#include <unordered_map>
#include <vector>

namespace core {

class FileStates final : public TieBreak {
public:
    // The open vault holds what the file holds: it was just opened, created or written.
    void file_is_current();
    // Before the open vault changes.
    void before_change(const kdbx::Database& vault);
    // Before a save merges a changed file in; `unsaved` says whether the vault changed since it
    // was last written. A change that came without before_change leaves no base to compare
    // with: every tie then stays ours.
    void before_merge(const kdbx::Database& vault, bool unsaved);
    // A version of the file was read and merged in: it is now what the file held.
    void file_read(const kdbx::Database& file);

    bool source_wins(const kdbx::Uuid& id, StateHash ours, StateHash theirs) const override;
    // In the order the file held them.
    bool held_before(const kdbx::Uuid& id, StateHash earlier, StateHash later) const override;

private:
    struct UuidHash {
        std::size_t operator()(const kdbx::Uuid& id) const noexcept;
    };
    struct Object {
        StateHash content = 0;  // its content, or its deletion; 0: not in the file
        StateHash place = 0;    // its parent and LocationChanged
        std::vector<StateHash> earlier;  // states seen in the file before, oldest first
        std::uint64_t generation = 0;    // the take() that last saw it
    };
    void take(const kdbx::Database& db);

    static constexpr std::chrono::seconds kRecent{24 * 3600};
    std::unordered_map<kdbx::Uuid, Object, UuidHash> objects_;
    std::uint64_t generation_ = 0;
    bool pending_ = true;   // the vault's states are the file's, not taken yet
    bool unknown_ = false;  // the vault changed unseen: nothing to compare with
};

}  // namespace core
