// A shell without a window for driving the command table in tests.
#pragma once

#include "app/bridge.h"
#include "app/commands.h"
#include "app/shell.h"
#include "app/state.h"

#include <chrono>
#include <future>
#include <optional>
#include <string>

namespace app::testing {

class FakeApp final : public AppHandle {
public:
    bool clipboard_write(std::string_view text) override { clipboard = std::string(text); return true; }
    std::optional<std::string> clipboard_read() override { return clipboard; }
    void emit(std::string_view, const OJson&) override {}
    std::string clipboard;
};

struct Reply {
    bool handled = false;
    bool ok = false;
    std::string text;  // the reply's JSON text, or the failure message
};

class Harness {
public:
    explicit Harness(std::optional<std::filesystem::path> settings = std::nullopt, bool manage = true) {
        if (manage) {
            state = std::make_shared<AppState>(std::move(settings));
            bridge = std::make_shared<BridgeState>(std::nullopt);
            shell.manage(state);
            shell.manage(bridge);
        }
    }

    Reply call(std::string_view command, std::string_view args_json = "{}") {
        Payload payload;
        payload.json = Json::parse(args_json);
        return call(command, std::move(payload));
    }

    Reply call(std::string_view command, Payload payload) {
        auto answered = std::make_shared<std::promise<Reply>>();
        auto future = answered->get_future();
        Resolver resolver([answered](bool ok, const std::string& json) {
            Reply r{true, ok, json};
            if (!ok) r.text = Json::parse(json).get<std::string>();
            answered->set_value(std::move(r));
        });
        if (!invoke_handler(shell, Invocation{std::string(command), std::move(payload), resolver})) return Reply{};
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return Reply{true, false, "timeout"};
        return future.get();
    }

    FakeApp app;
    WorkerPool pool{2};
    Shell shell{app, pool};
    std::shared_ptr<AppState> state;
    std::shared_ptr<BridgeState> bridge;
};

}  // namespace app::testing
