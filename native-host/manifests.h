// The native-messaging host manifests that register this program with six browsers, in folders
// below the user's home folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace bridge {

inline constexpr std::string_view kHostName = "app.quillmar.bridge";
inline constexpr std::string_view kLegacyHostName = "app.varel.bridge";
inline constexpr std::string_view kChromeExtensionId = QUILLMAR_CHROME_EXTENSION_ID;
inline constexpr std::string_view kFirefoxExtensionId = QUILLMAR_FIREFOX_EXTENSION_ID;

struct Browser {
    std::string_view name;
    std::string_view config_dir;  // below the home folder
    bool firefox = false;
};

inline constexpr Browser kBrowsers[] = {
    {"Chrome", ".config/google-chrome", false},
    {"Chromium", ".config/chromium", false},
    {"Edge", ".config/microsoft-edge", false},
    {"Brave", ".config/BraveSoftware/Brave-Browser", false},
    {"Vivaldi", ".config/vivaldi", false},
    {"Firefox", ".mozilla", true},
};

struct BrowserStatus {
    std::string name;
    std::filesystem::path manifest;
    bool installed = false;
};

std::filesystem::path manifest_path(const std::filesystem::path& home, const Browser& browser);
std::filesystem::path legacy_manifest_path(const std::filesystem::path& home, const Browser& browser);
std::string manifest_json(const std::filesystem::path& executable, bool firefox);

// The browsers whose configuration folder exists, in table order; changes nothing on disk.
std::vector<BrowserStatus> browser_status(const std::filesystem::path& home, const std::filesystem::path& executable);
// Writes the manifest of every present browser (mode 0644, its missing folders 0700) and removes
// the former host's; stops at the first failure, keeping what was written before it.
std::expected<std::vector<BrowserStatus>, std::error_code> install_host_manifests(
    const std::filesystem::path& home, const std::filesystem::path& executable);
// Removes the current and the former manifests of all six browsers, ignoring every failure.
void uninstall_host_manifests(const std::filesystem::path& home);

// A system error as the bridge shows it: the message, then " (os error N)".
std::string os_error_text(const std::error_code& error);

}  // namespace bridge
