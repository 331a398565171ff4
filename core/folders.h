// Folders the program creates for the user's files.
#pragma once

#include <filesystem>
#include <system_error>

namespace core {

// Creates every missing folder of `dir`, each mode 0700 whatever the umask: the folders hold the
// user's files alone. A folder that already exists keeps its mode, and a link to a folder counts
// as the folder (users link ~/.config or ~/.mozilla elsewhere). Fails with ENOTDIR when
// something other than a folder stands in the way.
std::error_code create_private_folders(const std::filesystem::path& dir);

}  // namespace core
