// The browser bridge's shared state: the paired clients read from bridge.json and the pending
// pairing requests. On this platform the bridge is not supported: nothing adds a request.
#pragma once

#include "app/json/value.h"
#include "app/replies.h"
#include "kdbx/model.h"
#include "kdbx/secure_string.h"
#include "native-host/manifests.h"

#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The Chrome extension identifier of this build (a build setting).
inline constexpr std::string_view kChromeExtensionId = bridge::kChromeExtensionId;

struct Client {
    std::string id;
    std::string name;
    kdbx::SecureString key;  // Base64 of the 32-byte secret shared with the client
    std::string created;
    std::optional<std::string> last_used;
    friend bool operator==(const Client&, const Client&) = default;
};

// The client list of bridge.json; one element that fails makes the whole list fail.
ReadResult<std::vector<Client>> clients_from_file_text(std::string_view text);
// The text of bridge.json: a pretty-printed array, keys id, name, key, created, lastUsed.
kdbx::SecureString clients_file_text(const std::vector<Client>& clients);

enum class PairingStatus { Waiting, Approved, Denied };

struct PendingPairing {
    std::string client_id;
    std::string name;
    std::string code;
    std::chrono::steady_clock::time_point created{};
    kdbx::SecureBytes secret;  // 32 bytes
    PairingStatus status = PairingStatus::Waiting;
};

class BridgeState {
public:
    explicit BridgeState(std::optional<std::filesystem::path> path, std::vector<Client> clients = {})
        : path_(std::move(path)), clients_(std::move(clients)) {}

    std::vector<ClientInfo> client_list() const;
    std::vector<PendingPairingInfo> pending_list() const;
    void forget_client(std::string_view id);
    // Fails with "the pairing request has expired" unless a request of that client is waiting
    // and at most 179 seconds old.
    std::expected<void, std::string> pair_answer(std::string_view client_id, bool accept);

    std::vector<Client> clients() const;
    // Puts a request into the map in place of any earlier one of the same client. Where a
    // source of requests is built, it calls this; nothing in this build does.
    void add_pending(PendingPairing request);

private:
    void save() const;

    const std::optional<std::filesystem::path> path_;
    mutable std::mutex clients_mu_;
    std::vector<Client> clients_;
    mutable std::mutex pending_mu_;
    std::map<std::string, PendingPairing> pending_;
};

// A new bridge state with the clients of bridge.json at `path`; an absent path, a missing or
// unreadable file or one that fails to parse gives no clients.
std::shared_ptr<BridgeState> bridge_state_load(std::optional<std::filesystem::path> path);

// The bridge's status record: no browsers are linked on this platform, `supported` is false.
BridgeInfo bridge_info_of(const BridgeState& bridge);

}  // namespace app
