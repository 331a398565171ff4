// The user's XDG documents folder.
#pragma once

#include <filesystem>
#include <optional>

namespace app {

// The folder that GLib reads from the user's XDG settings (user-dirs.dirs), loading GLib when
// first asked: the window has it loaded already, the command runner seldom needs it. Nothing
// when GLib knows none or cannot be loaded.
std::optional<std::filesystem::path> user_documents_dir();

}  // namespace app
