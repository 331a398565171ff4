// Desktop start-up: the generated context on a thread with a large stack, then the window, with
// the setup hook that creates the shared state and starts the auto-lock watcher.
#pragma once

#include "shell/context.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace app {
class AppHandle;
class Shell;
}  // namespace app

namespace shell {

// Runs `build_generated_context` on a thread with an 8 MiB stack and waits for it.
std::expected<ShellContext, std::string> build_context_on_large_stack(EmbeddedAssetTable assets);

// $XDG_CONFIG_HOME/<identifier>, kept 0700; nothing when it cannot be made.
std::optional<std::filesystem::path> app_data_dir(std::string_view identifier);

// The setup hook: former data, settings.json, bridge.json, then the auto-lock watcher.
std::expected<void, std::string> app_setup(app::Shell& shell, app::AppHandle& handle, std::string_view identifier);

// The desktop application; the process's exit code.
int run(std::span<const std::string> args);

}  // namespace shell
