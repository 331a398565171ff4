// Bringing a second database into the open vault: merging another copy of the same vault, or
// copying a foreign vault into a new group with new identifiers.
#pragma once

#include "core/db_merge.h"
#include "core/errors.h"
#include "core/vault_file.h"

#include <cstdint>
#include <string_view>

namespace core {

struct MergeCounts {
    std::uint64_t created = 0;
    std::uint64_t updated = 0;
    std::uint64_t moved = 0;
    std::uint64_t deleted = 0;
};

struct CopyCounts {
    kdbx::Uuid group;  // the new top group
    std::uint64_t entries = 0;
    std::uint64_t groups = 0;  // the top group not included
    std::uint64_t attachments = 0;
};

// Joins `other`, a copy of the same vault (same root UUID), into the open vault. The open vault
// changes only as a whole, after the merge succeeded. `ties` may give `other` the ties of time
// (a save's merge, see FileStates); without it the open vault keeps them.
CoreResult<MergeCounts> vault_sync_merge(Vault& vault, const kdbx::Database& other, const TieBreak* ties = nullptr);

// Copies the whole of `other` (its recycle bin left out) into a new group under the root.
CoreResult<CopyCounts> import_as_copy(Vault& vault, const kdbx::Database& other, std::string_view name);

// Copies the entries and subgroups of `source` (a group of `other`) into `target`, depth first.
CoreResult<void> copy_group_tree(Vault& vault, const kdbx::Database& other, const kdbx::Uuid& source,
                                 const kdbx::Uuid& target, CopyCounts& counts);

}  // namespace core
