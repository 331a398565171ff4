// placeholder: replaced on merge
// The one-time copy of settings.json and bridge.json from the former application data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace native_host {

// The names of the files copied into `app_data_dir`, or the system's description of a failure.
std::expected<std::vector<std::string>, std::string> migrate_legacy_app_data(const std::filesystem::path& app_data_dir);

}  // namespace native_host
