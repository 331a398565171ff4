// The browser bridge commands. The bridge is not supported on this platform: no browser is
// linked and manifests are not installed yet.
#include "app/bodies.h"

namespace app {

AppResult<BridgeInfo> bridge_info_body(BridgeState& bridge) { return bridge_info_of(bridge); }

AppResult<BridgeInfo> bridge_install_body(BridgeState&) { return app_fail(not_available_error()); }

AppResult<BridgeInfo> bridge_uninstall_body(BridgeState&) { return app_fail(not_available_error()); }

AppResult<BridgeInfo> bridge_forget_body(BridgeState& bridge, std::string id) {
    bridge.forget_client(id);
    return bridge_info_of(bridge);
}

AppResult<void> bridge_pair_answer_body(BridgeState& bridge, std::string client_id, bool accept) {
    return bridge.pair_answer(client_id, accept);
}

AppResult<std::vector<PendingPairingInfo>> bridge_pending_body(BridgeState& bridge) {
    return bridge.pending_list();
}

}  // namespace app
