// The `entries` reply of the whole vault or of a search, written straight from the stored
// entries: the text of the core's summaries in their order, without making the summaries first.
#pragma once

#include "app/json/reply_writer.h"
#include "core/entries.h"
#include "core/vault_file.h"

#include <string>

namespace app {

// The reply's JSON text, or the writer's failure: of the listing's entries, and of the whole
// vault's list.
ReadResult<std::string> entry_list_text(const core::EntryListing& listing);
ReadResult<std::string> entry_list_text(const core::Vault& vault);

}  // namespace app
