// Entry history: trimming to the vault's limits, listing versions, restoring one.
#pragma once

#include "core/entries.h"
#include "core/errors.h"
#include "core/vault_file.h"

#include <utility>
#include <vector>

namespace core {

// Trims every entry's history to Meta HistoryMaxItems and HistoryMaxSize; returns the number
// of versions removed.
std::size_t history_maintain(Vault& vault);

// The size that counts against HistoryMaxSize: the UTF-8 lengths of every string field's name
// and value.
std::size_t version_size(const kdbx::Entry& version);

struct HistoryVersion {
    std::optional<kdbx::Time> modified;
    EntryInput view;
};

// Newest first.
CoreResult<std::vector<HistoryVersion>> entry_history_list(const Vault& vault, const kdbx::Uuid& entry);
// Makes the entry's fields equal to version `index` (0 = newest) through the entry update.
CoreResult<void> entry_restore_version(Vault& vault, const kdbx::Uuid& entry, std::size_t index);

}  // namespace core
