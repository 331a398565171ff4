// A shell without a window for driving the command table in tests.
#pragma once

#include "app/bridge.h"
#include "app/commands.h"
#include "app/shell_services.h"
#include "app/state.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>

namespace app::testing {

// An in-memory clipboard, safe to use from the clearing threads.
class FakeApp final : public AppHandle {
public:
    // A refused write leaves the earlier text in place, so a test can check what a failed copy did
    // to the clipboard.
    std::expected<void, std::string> clipboard_write(std::string_view text) override {
        std::lock_guard lock(mu);
        if (refuse_writes) return std::unexpected(std::string("the clipboard is busy"));
        clipboard = std::string(text);
        return {};
    }
    // An empty clipboard reads as an empty text, never as nullopt.
    std::optional<kdbx::SecureString> clipboard_read() override {
        std::lock_guard lock(mu);
        return kdbx::SecureString(clipboard);
    }
    void emit(std::string_view, const OJson&) override {}
    // Takes the lock itself, so a caller already holding `mu` would deadlock: std::mutex is not
    // recursive.
    std::string text() {
        std::lock_guard lock(mu);
        return clipboard;
    }
    std::mutex mu;
    std::string clipboard;
    bool refuse_writes = false;
};

// Points HOME at a test's own folder and unsets USERPROFILE; both come back afterwards.
class HomeFolder {
public:
    // The old values are saved in the initialiser list, before the body changes the variables. The
    // environment belongs to the whole process, so two of these must not overlap unless one is
    // nested inside the other.
    explicit HomeFolder(const std::filesystem::path& home) : home_(saved("HOME")), profile_(saved("USERPROFILE")) {
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("USERPROFILE");
    }
    ~HomeFolder() {
        restore("HOME", home_);
        restore("USERPROFILE", profile_);
    }
    HomeFolder(const HomeFolder&) = delete;
    HomeFolder& operator=(const HomeFolder&) = delete;

private:
    // Copies the text, because the pointer from getenv may no longer be valid after a later
    // setenv.
    static std::optional<std::string> saved(const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    // nullopt means the variable was not set, which differs from set but empty, so it is unset
    // again.
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::optional<std::string> home_, profile_;
};

// The defaults describe a command that invoke_handler did not take: `handled` stays false.
struct Reply {
    bool handled = false;
    bool ok = false;
    std::string text;  // the reply's JSON text, or the failure message
};

class Harness {
public:
    // With `manage` false, `state` and `bridge` stay null, the shell is given neither, and
    // `settings` goes unused.
    explicit Harness(std::optional<std::filesystem::path> settings = std::nullopt, bool manage = true) {
        if (manage) {
            state = std::make_shared<AppState>(std::move(settings));
            bridge = std::make_shared<BridgeState>(std::nullopt);
            shell.manage(state);
            shell.manage(bridge);
        }
    }

    // The arguments must be valid JSON, since they are parsed before the command runs.
    Reply call(std::string_view command, std::string_view args_json = "{}") {
        Payload payload;
        payload.json = Json::parse(args_json);
        return call(command, std::move(payload));
    }

    Reply call(std::string_view command, Payload payload) {
        // Shared with the resolver, because a command may answer from another thread after this
        // call has timed out and returned. A promise on the stack would be gone by then.
        auto answered = std::make_shared<std::promise<Reply>>();
        auto future = answered->get_future();
        Resolver resolver([answered](bool ok, const std::string& json) {
            Reply r{true, ok, json};
            // A failure arrives as a JSON string and is unpacked, so tests compare the plain
            // message without quotes or escapes.
            if (!ok) r.text = Json::parse(json).get<std::string>();
            answered->set_value(std::move(r));
        });
        if (!invoke_handler(shell, Invocation{std::string(command), std::move(payload), resolver})) return Reply{};
        // A command that never answers becomes a failed reply with the text "timeout" and does not
        // hang the test run.
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Reply{true, false, "timeout"};
        return future.get();
    }

    // The order of these members matters: `shell` is constructed from `app` and `pool`, so both
    // must come before it, and they are destroyed after it.
    FakeApp app;
    WorkerPool pool{2};
    Shell shell{app, pool};
    std::shared_ptr<AppState> state;
    std::shared_ptr<BridgeState> bridge;
};

}  // namespace app::testing
