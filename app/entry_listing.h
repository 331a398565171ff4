// The `entries` reply of the whole vault, written straight from the stored entries: the text of
// `core::entry_list_all`'s summaries in their order, without making the summaries first.
#pragma once

#include "app/json_text.h"
#include "core/vault_file.h"

#include <string>

namespace app {

// The reply's JSON text, or the writer's failure.
ReadResult<std::string> entry_list_text(const core::Vault& vault);

}  // namespace app
