// A headless command runner for tests and benchmarks: reads one JSON object a line,
// {"cmd": NAME, "args": {...}}, runs it through the command table and prints one line per
// command, {"ok": REPLY} or {"err": "MESSAGE"}, in input order. Application events print as
// {"event": NAME, "payload": ...}. No window: the clipboard lives in memory. When a line cannot
// be written, no further command is run and the exit status is 1.
//
// The commands that need nothing (core_version) are answered at once; the command table is set
// up when a line first asks for another, and from then on the lines are read and their commands
// run on one thread of their own. The program is one position-dependent image with
// Botan and the format's libraries linked in (tools/CMakeLists.txt), so a run relocates almost
// nothing at start.
#include "app/heap.h"
#include "app/light_commands.h"
#include "tools/runner_commands.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace {

std::mutex out_mu;
std::atomic<bool> output_failed{false};
std::atomic<bool> out_of_memory{false};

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

std::string json_text(std::string_view message) {
    return nlohmann::json(std::string(message)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

const runner::Output output{print_line, print_answer};

// The next line's request, an object with a string "cmd"; blank lines are skipped and the lines
// that are no such object answered with their error. Nothing at the input's end or once a reply
// could not be written.
std::optional<nlohmann::json> next_request() {
    std::string line;
    while (!output_failed && std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        nlohmann::json request;
        bool parsed = true;
        try {
            request = nlohmann::json::parse(line);
        } catch (const std::exception& e) {
            print_answer(false, json_text(e.what()));
            parsed = false;
        }
        // The line may hold a password; the command layer wipes its own copies.
        explicit_bzero(line.data(), line.size());
        if (!parsed) continue;
        if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
            print_answer(false, json_text("each line must be an object with a string \"cmd\""));
            continue;
        }
        return request;
    }
    return std::nullopt;
}

// Answers a command that needs nothing set up; false for any other.
bool answered_light(const nlohmann::json& request) {
    const auto reply = app::light_reply(request["cmd"].get<std::string>());
    if (reply) print_answer(true, std::string(*reply));
    return reply.has_value();
}

// Answers `first` and the requests after it in order, each command run on this thread: the next
// line is read only once the command before is answered.
void run_commands(const std::filesystem::path& data_dir, nlohmann::json first) try {
    runner::Commands* commands = nullptr;
    bool setup_failed = false;
    for (std::optional<nlohmann::json> request = std::move(first); request; request = next_request()) {
        if (answered_light(*request)) continue;
        if (!commands && !setup_failed) {
            commands = runner::open_commands(data_dir, output);
            setup_failed = !commands;
        }
        if (!commands) {
            print_answer(false, json_text("the commands could not be set up"));
            continue;
        }
        // The answer is printed where it is given; the next line is read only after it.
        std::promise<void> answered;
        auto done = answered.get_future();
        nlohmann::json args = nlohmann::json::object();
        if (auto it = request->find("args"); it != request->end()) args = std::move(*it);
        commands->run((*request)["cmd"].get<std::string>(), std::move(args), [&answered] { answered.set_value(); });
        done.get();
    }
} catch (const std::exception&) {
    out_of_memory = true;  // what is answered stays; no further line is read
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

    // The main thread answers the commands that need nothing; from the first that needs the
    // command table on, the lines are read and run on a thread of their own while the main
    // thread waits: a process whose main thread had itself run a save took 0.4 to 0.8 ms longer
    // to end on the machines measured (bench/results/small-vaults.md).
    try {
        for (auto request = next_request(); request; request = next_request()) {
            if (answered_light(*request)) continue;
            std::thread commands;
            try {
                commands = std::thread([&] { run_commands(*data_dir, std::move(*request)); });
            } catch (const std::system_error&) {
                // no thread: run here
            }
            if (commands.joinable())
                commands.join();
            else
                run_commands(*data_dir, std::move(*request));
            break;
        }
    } catch (const std::exception&) {
        out_of_memory = true;
    }
    if (std::fflush(stdout) != 0) output_failed = true;
    if (output_failed) std::fputs("quillmar-cmd: the replies could not be written\n", stderr);
    if (out_of_memory) std::fputs("quillmar-cmd: stopped: not enough memory\n", stderr);
    // The auto-lock thread may still run; leave without waiting for it.
    std::_Exit(output_failed || out_of_memory ? 1 : 0);
}
