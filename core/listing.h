// Every entry outside the recycle bin with its summary, in entry order, from one walk of the
// tree: for the reports that read each listed entry's fields.
#pragma once

#include "core/entries.h"
#include "core/vault_file.h"

#include <vector>

namespace core {

struct ListedEntry {
    EntrySummary summary;
    const kdbx::Entry* entry = nullptr;
};

std::vector<ListedEntry> entries_outside_bin(const Vault& vault);

}  // namespace core
