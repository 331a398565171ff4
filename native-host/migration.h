// The one-time copy of settings.json and bridge.json from the folder of the program's former
// identifier, "app.varel.desktop", beside the current application data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace native_host {

inline constexpr std::string_view kLegacyAppDataFolder = "app.varel.desktop";
inline constexpr std::string_view kLegacyDataFiles[] = {"settings.json", "bridge.json"};

// While `app_data_dir` has no settings.json and the former folder exists, creates
// `app_data_dir` and copies into it each of the two files that the former folder has and that
// is not there yet. Never overwrites, and never changes the former folder. The names copied,
// in that order, or the first failure as the system's message and " (os error N)".
std::expected<std::vector<std::string>, std::string> migrate_legacy_app_data(const std::filesystem::path& app_data_dir);

}  // namespace native_host
