// Clipboard copying with timed clearing: the copied secret is taken off the clipboard after the
// delay, but only when the clipboard still holds that same text.
#include "app/bodies.h"
#include "app/state.h"

#include <botan/hash.h>

#include <array>
#include <chrono>
#include <thread>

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

// Holds only the hash of the secret, never the secret.
void clipboard_clear_thread(AppHandle& app, TextHash hash, std::uint32_t seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto now = app.clipboard_read();
    if (!now) return;
    if (hash_of(now->view()) == hash) (void)app.clipboard_write("");
}

}  // namespace

AppResult<std::uint32_t> copy_to_clipboard_with_clear(AppHandle& app, kdbx::SecureString value,
                                                      std::uint32_t seconds) {
    if (auto written = app.clipboard_write(value.view()); !written) return app_fail(written.error());
    const TextHash hash = hash_of(value.view());
    try {
        std::thread(clipboard_clear_thread, std::ref(app), hash, seconds).detach();
    } catch (const std::exception&) {
        // No thread to clear it: the text stays on the clipboard, as after a copy by hand.
    }
    return seconds;
}

}  // namespace app
