// The settings record of settings.json and of the settings commands.
#pragma once

#include "app/json/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

enum class GroupSort { Name, Manual };

std::string_view group_sort_name(GroupSort sort);  // "name" or "manual"

struct RecentVault {
    std::string path;
    std::optional<std::string> key_file;
    bool exists = false;
    friend bool operator==(const RecentVault&, const RecentVault&) = default;
};

struct Settings {
    std::uint32_t auto_lock_minutes = 5;
    std::uint32_t clipboard_clear_seconds = 30;
    GroupSort group_sort = GroupSort::Name;
    bool quick_unlock = true;
    std::vector<RecentVault> recent;
    friend bool operator==(const Settings&, const Settings&) = default;
};

// From the bytes of settings.json; failures name the place of the fault.
ReadResult<Settings> settings_from_file_text(std::string_view text);
// From the value of the `settings` argument.
ReadResult<Settings> settings_from_json(const Json& value);

OJson settings_to_json(const Settings& settings);
// The text of settings.json: two-space indentation, no line break after the closing brace.
std::string settings_file_text(const Settings& settings);

}  // namespace app
