// A headless command runner for tests and benchmarks: reads one JSON object a line,
// {"cmd": NAME, "args": {...}}, runs it through the command table and prints one line per
// command, {"ok": REPLY} or {"err": "MESSAGE"}, in input order. Application events print as
// {"event": NAME, "payload": ...}. No window: the clipboard lives in memory. When a line cannot
// be written, no further command is run and the exit status is 1.
#include "app/bridge.h"
#include "app/commands.h"
#include "app/heap.h"
#include "app/shell.h"
#include "app/state.h"

#include <botan/mem_ops.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex out_mu;
std::atomic<bool> output_failed{false};

void print_line(const std::string& line) {
    std::lock_guard lock(out_mu);
    const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                         std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    if (!written) output_failed = true;
}

// {"ok": REPLY} or {"err": MESSAGE}, written without copying the reply first.
void print_answer(bool ok, const std::string& json) {
    std::lock_guard lock(out_mu);
    const bool written = std::fputs(ok ? "{\"ok\": " : "{\"err\": ", stdout) != EOF &&
                         std::fwrite(json.data(), 1, json.size(), stdout) == json.size() &&
                         std::fputs("}\n", stdout) != EOF && std::fflush(stdout) == 0;
    if (!written) output_failed = true;
}

class MemoryApp final : public app::AppHandle {
public:
    std::expected<void, std::string> clipboard_write(std::string_view text) override {
        std::lock_guard lock(mu_);
        clipboard_ = kdbx::SecureString(text);
        return {};
    }
    std::optional<kdbx::SecureString> clipboard_read() override {
        std::lock_guard lock(mu_);
        return clipboard_;
    }
    void emit(std::string_view event, const app::OJson& payload) override {
        print_line(fmt::format("{{\"event\": {}, \"payload\": {}}}", app::OJson(std::string(event)).dump(),
                               payload.dump(-1, ' ', false, app::OJson::error_handler_t::replace)));
    }

private:
    std::mutex mu_;
    kdbx::SecureString clipboard_;
};

std::string err_line(std::string_view message) {
    return fmt::format("{{\"err\": {}}}",
                       app::OJson(std::string(message)).dump(-1, ' ', false, app::OJson::error_handler_t::replace));
}

int usage() {
    std::fputs("usage: quillmar-cmd --data-dir DIR\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    app::prepare_heap();
    // Botan's locked pool holds only its own keys and buffers here, as a vault's values have
    // locked pages of their own: opening, saving and listing a vault of 10,000 entries keep
    // under 1.5 KiB in it at once, so 16 KiB is ample. Botan sets its pool up page by page,
    // each page a locked mapping between guard pages: its default pool cost every run about
    // 5 ms, 128 KiB still 0.8 ms. A size the user sets is kept.
    ::setenv("BOTAN_MLOCK_POOL_SIZE", "16", 0);
    std::optional<std::filesystem::path> data_dir;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--data-dir" && i + 1 < argc) {
            data_dir = argv[++i];
        } else {
            return usage();
        }
    }
    if (!data_dir) return usage();

    MemoryApp handle;
    app::WorkerPool pool(std::max(2u, std::min(8u, std::thread::hardware_concurrency())));
    app::Shell shell(handle, pool);
    auto state = std::make_shared<app::AppState>(*data_dir / "settings.json");
    shell.manage(state);
    shell.manage(app::bridge_state_load(*data_dir / "bridge.json"));

    // The auto-lock check, as the application runs it every five seconds.
    std::thread([state, &handle] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(5));
            if (state->lock_if_idle(app::Clock::now())) handle.emit("vault-locked", app::OJson("inactivity"));
        }
    }).detach();

    std::string line;
    while (!output_failed && std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        app::Json request;
        bool parsed = true;
        try {
            request = app::Json::parse(line);
        } catch (const std::exception& e) {
            print_line(err_line(e.what()));
            parsed = false;
        }
        // The line may hold a password; the command layer wipes its own copies.
        Botan::secure_scrub_memory(line.data(), line.size());
        if (!parsed) continue;
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            print_line(err_line("each line must be an object with a string \"cmd\""));
            continue;
        }
        // The answer is printed where it is given; the next line is read only after it.
        std::promise<void> answered;
        auto done = answered.get_future();
        app::Resolver resolver([&answered](bool ok, const std::string& json) {
            print_answer(ok, json);
            answered.set_value();
        });
        app::Payload payload;
        if (auto it = request.find("args"); it != request.end()) payload.json = std::move(*it);
        const std::string name = request["cmd"].get<std::string>();
        if (!app::invoke_handler(shell, app::Invocation{name, std::move(payload), resolver})) {
            print_line(err_line(app::command_not_found(name)));
            continue;
        }
        done.get();
    }
    if (std::fflush(stdout) != 0) output_failed = true;
    if (output_failed) std::fputs("quillmar-cmd: the replies could not be written\n", stderr);
    // The auto-lock thread never ends; leave without waiting for it.
    std::_Exit(output_failed ? 1 : 0);
}
