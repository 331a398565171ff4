// The session bodies that other areas call too: opening a vault (also the import's open mode)
// and creating one.
#pragma once

#include "app/state.h"

#include <optional>
#include <string>

namespace app {

AppResult<VaultStatus> vault_open(AppState& app, std::string path, std::optional<kdbx::SecureString> password,
                                  std::optional<std::string> key_file);
AppResult<VaultStatus> vault_create(AppState& app, std::string path, std::string name,
                                    std::optional<kdbx::SecureString> password, std::optional<std::string> key_file);

}  // namespace app
