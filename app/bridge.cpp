/*
 * Keeps the paired browser clients and the pairing requests that wait for an answer, and stores
 * the clients as a JSON file. Loading parses the file into `Client` records for a new
 * `BridgeState`; approving a request turns it into a client, and each approval or removal rewrites
 * the whole file. Clients and requests have a mutex each, and the two are never held together.
 * `save` takes the client lock itself through `clients()`, so it must be called with that lock
 * released.
 */
#include "app/bridge.h"

#include "app/json/fault_place.h"
#include "app/json/file_text.h"
#include "app/json/read_errors.h"
#include "app/json/record_reader.h"
#include "app/json/value_readers.h"
#include "app/state.h"
#include "core/errors.h"
#include "core/files.h"

#include <botan/base64.h>
#include <botan/mem_ops.h>

#include <ctime>
#include <limits>

namespace app {
namespace {

// Both `pending_list` and `pair_answer` use this limit, so a request disappears from the list at
// the same age at which it can no longer be answered.
constexpr auto kPendingLifetime = std::chrono::seconds(180);

// Zeroes every text of a document before it is released: the client keys are among them.
void wipe_texts(OJson& root) {
    // An explicit stack replaces recursion, so deeply nested input cannot exhaust the call stack.
    // Object keys are not wiped, only string values.
    std::vector<OJson*> todo{&root};
    while (!todo.empty()) {
        OJson* value = todo.back();
        todo.pop_back();
        if (value->is_string()) {
            auto& text = value->get_ref<std::string&>();
            Botan::secure_scrub_memory(text.data(), text.size());
        } else if (value->is_structured()) {
            for (auto& child : *value) todo.push_back(&child);
        }
    }
}

// Standard Base64 with padding, written straight into wiping memory.
kdbx::SecureString base64_secret(const kdbx::SecureBytes& secret) {
    // The buffer is sized for the upper bound and `n` is the length really written: a 32-byte
    // secret gives 44 characters, the last one a padding "=".
    Botan::secure_vector<char> text(Botan::base64_encode_max_output(secret.size()));
    std::size_t consumed = 0;
    const std::size_t n = Botan::base64_encode(text.data(), secret.data(), secret.size(), consumed, true);
    return kdbx::SecureString(std::string_view(text.data(), n));
}

// Wipes on every way out of a scope, early returns included. Declare it after the document it
// refers to, so that it is destroyed first, while the document still exists.
struct TextWiper {
    OJson& value;
    ~TextWiper() { wipe_texts(value); }
};

ReadResult<Client> read_client(const OJson& value) {
    Client out;
    auto text = [](std::string& target) {
        return [&target](const OJson& v) -> ReadResult<void> {
            auto s = read_string(v);
            if (!s) return std::unexpected(s.error());
            target = std::move(*s);
            return {};
        };
    };
    FieldReader<OJson> fields[] = {
        {"id", true, text(out.id)},
        {"name", true, text(out.name)},
        {"key", true,
         [&out](const OJson& v) -> ReadResult<void> {
             // The key is read in place instead of through `read_string`, which would leave a copy
             // in an ordinary string that nobody wipes.
             if (!v.is_string()) return read_fail(invalid_type(v, "a string"));
             out.key = kdbx::SecureString(v.get_ref<const std::string&>());
             return {};
         }},
        {"created", true, text(out.created)},
        {"lastUsed", false,
         [&](const OJson& v) -> ReadResult<void> {
             auto s = read_opt_string(&v);
             if (!s) return std::unexpected(s.error());
             out.last_used = std::move(*s);
             return {};
         }},
    };
    if (auto r = read_record<OJson>(value, "struct Client", fields, 4); !r) return std::unexpected(r.error());
    return out;
}

std::string local_minutes_now() {
    const std::time_t t = std::time(nullptr);
    // Gives text such as "2024-03-05 09:07", 16 characters plus the terminator, well within the
    // buffer. `localtime_r` fills a local struct, so concurrent calls share no state.
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return buf;
}

std::string expired_error() {
    return core::tr(core::texts::pairing_expired);
}

}  // namespace

ReadResult<std::vector<Client>> clients_from_file_text(std::string_view text) {
    // A byte-order mark is no JSON white space: such a file counts as broken.
    if (text.starts_with("\xEF\xBB\xBF")) return read_fail("expected value" + place_of(text, 0));
    auto value = parse_file_text(text);
    if (!value) return std::unexpected(value.error());
    const TextWiper wiper{*value};
    FaultAt fault;
    const FaultNote note(fault);
    // Adds the position in the text to a reason, so it needs both the original text and the parsed
    // document.
    auto failed = [&](std::string reason) {
        return read_fail(reason + place_of(text, fault_offset(text, *value, fault)));
    };
    if (!value->is_array()) return failed(invalid_type(*value, "a sequence"));
    std::vector<Client> out;
    for (const auto& item : *value) {
        auto c = read_client(item);
        if (!c) return failed(c.error());
        out.push_back(std::move(*c));
    }
    return out;
}

kdbx::SecureString clients_file_text(const std::vector<Client>& clients) {
    OJson list = OJson::array();
    const TextWiper wiper{list};
    for (const auto& c : clients) {
        OJson o = OJson::object();
        o["id"] = c.id;
        o["name"] = c.name;
        o["key"] = std::string(c.key.view());
        o["created"] = c.created;
        o["lastUsed"] = c.last_used ? OJson(*c.last_used) : OJson(nullptr);
        list.push_back(std::move(o));
    }
    // Invalid UTF-8 in a name is replaced while dumping; the default handler would throw instead.
    // The plain string that `dump` returns holds the keys too, hence the scrubbing after the copy.
    std::string text = list.dump(2, ' ', false, OJson::error_handler_t::replace);
    kdbx::SecureString out(text);
    Botan::secure_scrub_memory(text.data(), text.size());
    return out;
}

std::vector<ClientInfo> BridgeState::client_list() const {
    std::lock_guard lock(clients_mu_);
    std::vector<ClientInfo> out;
    // Leaves out the key, so the list can be shown without exposing it.
    for (const auto& c : clients_) out.push_back(ClientInfo{c.id, c.name, c.created, c.last_used});
    return out;
}

std::vector<Client> BridgeState::clients() const {
    std::lock_guard lock(clients_mu_);
    return clients_;
}

std::vector<PendingPairingInfo> BridgeState::pending_list() const {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(pending_mu_);
    std::vector<PendingPairingInfo> out;
    for (const auto& [id, p] : pending_) {
        // Expired and answered requests are skipped here but stay in the map.
        if (p.status == PairingStatus::Waiting && now - p.created < kPendingLifetime) {
            out.push_back(PendingPairingInfo{p.client_id, p.name, p.code});
        }
    }
    return out;
}

void BridgeState::add_pending(PendingPairing request) {
    std::lock_guard lock(pending_mu_);
    // The key is a copy because the stored request must keep its own `client_id`, which the list
    // and the approval read.
    auto id = request.client_id;
    pending_.insert_or_assign(std::move(id), std::move(request));
}

void BridgeState::forget_client(std::string_view id) {
    {
        std::lock_guard lock(clients_mu_);
        std::erase_if(clients_, [&](const Client& c) { return c.id == id; });
    }
    save();
}

std::expected<void, std::string> BridgeState::pair_answer(std::string_view client_id, bool accept) {
    // Carries the new client from the first locked block to the second, so that the locks are
    // taken one after the other.
    std::optional<Client> approved;
    {
        std::lock_guard lock(pending_mu_);
        auto it = pending_.find(std::string(client_id));
        // Unknown, already answered and expired requests all get the same error. A request aged
        // 179.9 seconds still passes, one aged exactly 180 does not.
        if (it == pending_.end() || it->second.status != PairingStatus::Waiting ||
            std::chrono::steady_clock::now() - it->second.created >= kPendingLifetime) {
            return std::unexpected(expired_error());
        }
        PendingPairing& p = it->second;
        if (!accept) {
            p.status = PairingStatus::Denied;
            return {};
        }
        // The request stays in the map under its new status, so a second answer for it fails the
        // check above.
        p.status = PairingStatus::Approved;
        approved = Client{p.client_id, p.name, base64_secret(p.secret), local_minutes_now(), std::nullopt};
    }
    {
        std::lock_guard lock(clients_mu_);
        // Pairing again under the same id replaces the old entry and its key, so ids stay unique
        // in the list.
        std::erase_if(clients_, [&](const Client& c) { return c.id == approved->id; });
        clients_.push_back(std::move(*approved));
    }
    save();
    return {};
}

void BridgeState::save() const {
    // Without a path the state lives in memory only.
    if (!path_) return;
    const kdbx::SecureString text = clients_file_text(clients());
    // Write failures are ignored: the list in memory stays as it is.
    (void)write_private_file(*path_, text.view());
}

std::shared_ptr<BridgeState> bridge_state_load(std::optional<std::filesystem::path> path) {
    std::vector<Client> clients;
    if (path) {
        // The file holds the client keys: its bytes stay in wiping memory. No size limit.
        if (auto text = core::read_regular_file(*path)) {
            // The view points into `text`, so parsing has to finish inside this block.
            const std::string_view view(reinterpret_cast<const char*>(text->data()), text->size());
            if (auto list = clients_from_file_text(view)) clients = std::move(*list);
        }
    }
    return std::make_shared<BridgeState>(std::move(path), std::move(clients));
}

BridgeInfo bridge_info_of(const BridgeState& bridge) {
    // The browser list starts empty; `bridge_browsers` appends the rows it finds.
    return BridgeInfo{{}, bridge.client_list(), std::string(kChromeExtensionId), false};
}

}  // namespace app
