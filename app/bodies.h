// Command bodies that need no vault session: clipboard copying, the generator and strength
// rating, the language, and the browser bridge commands. QR decoding and the local vaults
// folder have their own headers.
#pragma once

#include "app/json/argument_reader.h"
#include "app/bridge.h"
#include "app/local_vaults.h"
#include "app/qr_decode.h"
#include "app/records.h"
#include "app/shell.h"
#include "app/state.h"

#include <string>
#include <filesystem>
#include <vector>

namespace app {

// clipboard.cpp: copies and clears after `seconds` when the clipboard still holds the value;
// answers the delay.
AppResult<std::uint32_t> copy_to_clipboard_with_clear(AppHandle& app, kdbx::SecureString value,
                                                      std::uint32_t seconds);
// Clears the clipboard now when it still holds a copy whose timer has not run yet: on lock and
// at quit.
void clear_copied_secret(AppHandle& app);

// generator_commands.cpp
AppResult<GeneratedPassword> generate_body(const GenOptions& options);
AppResult<OJson> strength_body(kdbx::SecureString password);
// The `set_language` rule, applied to the process-wide language flag.
void set_language_body(std::string_view lang);

// bridge_commands.cpp
// The user's home folder (HOME, else USERPROFILE) and the running executable.
struct HomeDirs {
    std::filesystem::path home;
    std::filesystem::path executable;
};
AppResult<HomeDirs> home_dir();
// The executable that `running` (the target of /proc/self/exe) stands for: the file now at its
// place when it was replaced while running.
AppResult<std::filesystem::path> installed_executable(std::filesystem::path running);
// The bridge status: the browsers found below the home folder and the paired clients.
AppResult<BridgeInfo> bridge_browsers(const BridgeState& state);
AppResult<BridgeInfo> bridge_info_body(BridgeState& bridge);
AppResult<BridgeInfo> bridge_install_body(BridgeState& bridge);
AppResult<BridgeInfo> bridge_uninstall_body(BridgeState& bridge);
AppResult<BridgeInfo> bridge_forget_body(BridgeState& bridge, std::string id);
AppResult<void> bridge_pair_answer_body(BridgeState& bridge, std::string client_id, bool accept);
AppResult<std::vector<PendingPairingInfo>> bridge_pending_body(BridgeState& bridge);

}  // namespace app
