/*
 * Tries folders in order of preference; the overload without parameters feeds the other one GLib's
 * answers.
 */
#include "shell/picker_folder.h"

#include <filesystem>
#include <system_error>

#include <glib.h>

namespace shell {

std::string picker_start_folder(const char* documents, const std::string& home) {
    const auto is_folder = [](const std::filesystem::path& p) {
        // With an error code, a path that cannot be examined counts as no folder instead of
        // throwing.
        std::error_code ec;
        return !p.empty() && std::filesystem::is_directory(p, ec);
    };
    if (documents && is_folder(documents)) return documents;
    if (!home.empty() && is_folder(std::filesystem::path(home) / "Documents")) return home + "/Documents";
    // The last resort is returned unchecked, so it can be empty.
    return home;
}

std::string picker_start_folder() {
    return picker_start_folder(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir());
}

}  // namespace shell
