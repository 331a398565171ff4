// The commands of quillmar-cmd: the application without a window. The clipboard lives in
// memory, and the auto-lock check runs every five seconds as the application's does.
#include "tools/runner_commands.h"

#include "app/bridge.h"
#include "app/commands.h"
#include "app/shell_services.h"
#include "app/state.h"

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Stands in for the window in the command handlers. Commands and the auto-lock thread can both
// reach it: mu_ guards the clipboard, while emit relies on the output's own lock.
class MemoryApp final : public app::AppHandle {
public:
    explicit MemoryApp(const runner::Output& output) : output_(output) {}

    std::expected<void, std::string> clipboard_write(std::string_view text) override {
        std::lock_guard lock(mu_);
        clipboard_ = kdbx::SecureString(text);
        return {};
    }
    std::optional<kdbx::SecureString> clipboard_read() override {
        std::lock_guard lock(mu_);
        return clipboard_;
    }
    // With the event vault-locked and the payload "inactivity" this prints {"event":
    // "vault-locked", "payload": "inactivity"}. Invalid UTF-8 in a payload is replaced, since dump
    // would otherwise throw.
    void emit(std::string_view event, const app::OJson& payload) override {
        output_.line(fmt::format("{{\"event\": {}, \"payload\": {}}}", app::OJson(std::string(event)).dump(),
                                 payload.dump(-1, ' ', false, app::OJson::error_handler_t::replace)));
    }

private:
    const runner::Output& output_;
    std::mutex mu_;
    kdbx::SecureString clipboard_;
};

// Must live until the process exits, because the detached thread keeps using this object. Members
// initialize in declaration order, so handle_ and pool_ must stay above shell_, which is built
// from them.
class WindowlessCommands final : public runner::Commands {
public:
    WindowlessCommands(const std::filesystem::path& data_dir, const runner::Output& output)
        : output_(output),
          handle_(output),
          // A command comes only once the one before is answered (tools/quillmar-cmd.cpp).
          pool_(app::WorkerPool::OnCaller{}),
          shell_(handle_, pool_) {
        auto state = std::make_shared<app::AppState>(data_dir / "settings.json");
        shell_.manage(state);
        shell_.manage(app::bridge_state_load(data_dir / "bridge.json"));
        // The auto-lock check never ends; the process leaves without waiting for it.
        std::thread([state, this] {
            // The sleep comes first, so an idle vault can stay open about five seconds past its
            // limit.
            for (;;) {
                std::this_thread::sleep_for(std::chrono::seconds(5));
                if (state->lock_if_idle(app::Clock::now())) handle_.emit("vault-locked", app::OJson("inactivity"));
            }
        }).detach();
    }

    void run(const std::string& name, nlohmann::json args, std::function<void()> done) override {
        // The answer is written before done, which lets the runner read the next line; swapping
        // them could put replies out of order.
        app::Resolver resolver([this, done](bool ok, const std::string& json) {
            output_.answer(ok, json);
            done();
        });
        app::Payload payload;
        payload.json = std::move(args);
        // The resolver is passed as a copy, so it can still reject when no handler has the name.
        if (!app::invoke_handler(shell_, app::Invocation{name, std::move(payload), resolver}))
            resolver.reject(app::command_not_found(name));
    }

private:
    const runner::Output& output_;
    MemoryApp handle_;
    app::WorkerPool pool_;
    app::Shell shell_;
};

}  // namespace

runner::Commands* runner::open_commands(const std::filesystem::path& data_dir, const Output& output) {
    try {
        return new WindowlessCommands(data_dir, output);
    } catch (const std::exception&) {
        // The runner remembers this null and answers each later table command with an error,
        // without trying again.
        return nullptr;
    }
}
