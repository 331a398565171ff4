/*
 * Delivers replies to the interface at most once per call and keeps the shell's shared state
 * objects. Copies of a Resolver share one flag and one callback, so whichever copy answers first
 * wins.
 */
#include "app/shell_services.h"

#include <botan/mem_ops.h>
#include <fmt/format.h>

namespace app {

void Resolver::resolve(std::string json_text) const {
    // The exchange sets the flag and tests it in one step, so of two threads answering together
    // only one reaches the callback.
    if (state_->done.exchange(true)) return;
    state_->answer(true, json_text);
    // Replies may carry revealed secrets (what the answer left of the text).
    if (json_text.capacity() > 0) Botan::secure_scrub_memory(json_text.data(), json_text.capacity());
}

void Resolver::reject(std::string_view message) const {
    if (state_->done.exchange(true)) return;
    // Dumping the message as a JSON string escapes quotes and replaces invalid UTF-8 instead of
    // throwing.
    std::string text = OJson(std::string(message)).dump(-1, ' ', false, OJson::error_handler_t::replace);
    state_->answer(false, text);
}

void Shell::manage(std::shared_ptr<AppState> state) {
    std::lock_guard lock(mu_);
    state_ = std::move(state);
}

void Shell::manage(std::shared_ptr<BridgeState> bridge) {
    std::lock_guard lock(mu_);
    bridge_ = std::move(bridge);
}

// Returns a shared pointer copied under the lock, so the caller's object survives a later
// manage().
std::shared_ptr<AppState> Shell::state() const {
    std::lock_guard lock(mu_);
    return state_;
}

std::shared_ptr<BridgeState> Shell::bridge() const {
    std::lock_guard lock(mu_);
    return bridge_;
}

std::string command_not_found(std::string_view command) { return fmt::format("Command {} not found", command); }

}  // namespace app
