// Folders that only their owner may enter: settings, the web view's storage and its cache.
#pragma once

#include <filesystem>

namespace shell {

// Creates `dir` mode 0700 (its missing parents as usual) and brings an existing one down to
// 0700; false when it is not a folder afterwards.
bool make_private_dir(const std::filesystem::path& dir);

}  // namespace shell
