// The desktop window: GTK 3 with one WebKitGTK web view showing our own origin.
#pragma once

#include "shell/context.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace app {
class Shell;
class AppHandle;
}  // namespace app

namespace shell {

struct WindowOptions {
    // Lets WebKitGTK's WebDriver drive the window; off unless asked for on the command line.
    bool automation = false;
};

// The setup hook: run once the shell is ready, before anything is served to the page or any of
// its calls is taken; a failure stops start-up.
using SetupHook = std::function<std::expected<void, std::string>(app::Shell&, app::AppHandle&)>;

// Builds the window from the context and runs the event loop until the window closes; the
// process's exit code, or the reason it could not start.
std::expected<int, std::string> run_window(ShellContext context, WindowOptions options, SetupHook setup);

}  // namespace shell
