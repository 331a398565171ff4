// Folders that only their owner may enter: settings, the web view's storage and its cache.
#pragma once

#include <filesystem>

namespace shell {

// Creates `dir` and its missing parents mode 0700 and brings an existing `dir` (our own folder,
// not its parents) down to 0700; false when it is not a folder afterwards.
bool make_private_dir(const std::filesystem::path& dir);

}  // namespace shell
