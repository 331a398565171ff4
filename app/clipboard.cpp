// Clipboard copying with timed clearing: the copied secret is taken off the clipboard after the
// delay, or earlier when the vault locks or the program quits, but only when the clipboard still
// holds that same text.
#include "app/clipboard.h"
#include "app/state.h"

#include <botan/hash.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace app {
namespace {

using TextHash = std::array<std::uint8_t, 32>;

TextHash hash_of(std::string_view text) {
    TextHash out{};
    auto sha = Botan::HashFunction::create_or_throw("SHA-256");
    sha->update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    sha->final(out.data());
    return out;
}

// The hashes of the copies whose timer has not run yet, one for each copy.
struct Pending {
    std::mutex mu;
    std::vector<TextHash> hashes;
};

Pending& pending() {
    static Pending p;
    return p;
}

void clear_if_holding(AppHandle& app, std::span<const TextHash> hashes) {
    if (hashes.empty()) return;
    const auto now = app.clipboard_read();
    if (!now) return;
    if (std::ranges::find(hashes, hash_of(now->view())) != hashes.end()) (void)app.clipboard_write("");
}

// Holds only the hash of the secret, never the secret.
void clipboard_clear_thread(AppHandle& app, TextHash hash, std::uint32_t seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
    {
        auto& p = pending();
        std::lock_guard lock(p.mu);
        if (const auto it = std::ranges::find(p.hashes, hash); it != p.hashes.end()) p.hashes.erase(it);
    }
    clear_if_holding(app, std::span(&hash, 1));
}

}  // namespace

AppResult<std::uint32_t> copy_to_clipboard_with_clear(AppHandle& app, kdbx::SecureString value,
                                                      std::uint32_t seconds) {
    if (auto written = app.clipboard_write(value.view()); !written) return app_fail(written.error());
    const TextHash hash = hash_of(value.view());
    {
        auto& p = pending();
        std::lock_guard lock(p.mu);
        p.hashes.push_back(hash);
    }
    try {
        std::thread(clipboard_clear_thread, std::ref(app), hash, seconds).detach();
    } catch (const std::exception&) {
        // No thread to clear it: the text stays on the clipboard, as after a copy by hand.
    }
    return seconds;
}

void clear_copied_secret(AppHandle& app) {
    std::vector<TextHash> hashes;
    {
        auto& p = pending();
        std::lock_guard lock(p.mu);
        hashes = p.hashes;
    }
    clear_if_holding(app, hashes);
}

}  // namespace app
