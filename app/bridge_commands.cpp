// The browser bridge commands: status, host manifests, paired clients and pairing requests.
// The bridge itself is not supported on this platform (`supported` is always false).
#include "app/bridge_commands.h"
#include "app/command_rows.h"

#include "core/errors.h"
#include "native-host/manifests.h"

#include <cstdlib>

namespace app {
namespace fs = std::filesystem;

AppResult<fs::path> installed_executable(fs::path running) {
    // After an upgrade replaced the file, the link names the old one with this suffix; the
    // browser must start the file now in its place.
    constexpr std::string_view kDeleted = " (deleted)";
    std::string name = running.string();
    if (!name.ends_with(kDeleted)) return running;
    name.resize(name.size() - kDeleted.size());
    std::error_code ec;
    if (!fs::is_regular_file(name, ec))
        return app_fail(core::tr(core::texts::program_file_removed));
    return fs::path(std::move(name));
}

namespace {

// The user's home folder (HOME, else USERPROFILE) and the running executable.
struct HomeDirs {
    fs::path home;
    fs::path executable;
};

AppResult<HomeDirs> home_dir() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) home = std::getenv("USERPROFILE");
    if (!home || !*home) return app_fail(core::tr(core::texts::unknown_home_folder));
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return app_fail(bridge::os_error_text(ec));
    auto installed = installed_executable(std::move(exe));
    if (!installed) return std::unexpected(installed.error());
    return HomeDirs{fs::path(home), std::move(*installed)};
}

// The bridge status: the browsers found below the home folder and the paired clients.
AppResult<BridgeInfo> bridge_browsers(const BridgeState& state) {
    auto dirs = home_dir();
    if (!dirs) return std::unexpected(dirs.error());
    BridgeInfo info = bridge_info_of(state);
    for (const auto& row : bridge::browser_status(dirs->home, dirs->executable))
        info.browsers.push_back(BridgeBrowser{row.name, row.installed});
    return info;
}

AppResult<BridgeInfo> bridge_info_body(BridgeState& bridge) { return bridge_browsers(bridge); }

AppResult<BridgeInfo> bridge_install_body(BridgeState& bridge) {
    auto dirs = home_dir();
    if (!dirs) return std::unexpected(dirs.error());
    if (auto r = bridge::install_host_manifests(dirs->home, dirs->executable); !r)
        return app_fail(bridge::os_error_text(r.error()));
    return bridge_browsers(bridge);
}

AppResult<BridgeInfo> bridge_uninstall_body(BridgeState& bridge) {
    auto dirs = home_dir();
    if (!dirs) return std::unexpected(dirs.error());
    bridge::uninstall_host_manifests(dirs->home);
    return bridge_browsers(bridge);
}

AppResult<BridgeInfo> bridge_forget_body(BridgeState& bridge, std::string id) {
    bridge.forget_client(id);
    return bridge_browsers(bridge);
}

AppResult<void> bridge_pair_answer_body(BridgeState& bridge, std::string client_id, bool accept) {
    return bridge.pair_answer(client_id, accept);
}

AppResult<std::vector<PendingPairingInfo>> bridge_pending_body(BridgeState& bridge) {
    return bridge.pending_list();
}

constexpr Command kRows[] = {
    {"bridge_info", S, declared<&bridge_info_body, Bridge>},
    {"bridge_install", S, declared<&bridge_install_body, Bridge>},
    {"bridge_uninstall", S, declared<&bridge_uninstall_body, Bridge>},
    {"bridge_forget", S, declared<&bridge_forget_body, Bridge, Text<"id">>},
    {"bridge_pair_answer", S, declared<&bridge_pair_answer_body, Bridge, Text<"clientId">, Bool<"accept">>},
    {"bridge_pending", S, declared<&bridge_pending_body, Bridge>},
};

}  // namespace

std::span<const Command> bridge_commands() { return kRows; }

}  // namespace app
