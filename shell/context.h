// The start-up record handed to the window shell: the application's identity, its one window,
// the pages' security policy, the access tables and the embedded interface files. Constant once
// built; nothing in it depends on the machine except the window icon.
#pragma once

#include "shell/access.h"
#include "shell/assets.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct WindowConfig {
    std::string label;
    bool create = true;
    std::string url;
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    std::optional<int> max_width, max_height;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool fullscreen = false, maximized = false, visible = true, focus = true, decorations = true;
    bool drag_drop_enabled = true;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
};

struct SecurityPolicy {
    std::string content_security_policy;
    bool amend_policy = true;  // the shell adds the pages' script hashes and nonces
};

struct ShellConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    SecurityPolicy security;
    std::string dev_server_url;  // parsed form, with a trailing "/"
    std::string frontend_dir;
    std::vector<std::string> bundle_icons;
};

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageMetadata {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, rows without padding
};

struct ShellContext {
    ShellConfig config;
    PackageMetadata package;
    std::optional<RgbaImage> window_icon;
    AccessTables access;
    EmbeddedAssetTable assets;
};

// The context around the asset table; an error only if one of the program's constants does not
// parse.
std::expected<ShellContext, std::string> build_generated_context(EmbeddedAssetTable assets);

// The program's icon at `size` pixels square (below 1: 32), or nothing when it cannot be decoded.
std::optional<RgbaImage> load_default_window_icon(int size);
// The size that the system gives large icons.
inline constexpr int kLargeIconSize = 48;

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace shell
