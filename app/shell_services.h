// What the command table needs of the window shell: an invocation with its resolver, the
// registry of managed state, the application handle (clipboard, folders, events) and the worker
// pool that runs the long commands.
#pragma once

#include "app/json/argument_reader.h"
#include "app/worker_pool.h"

#include "kdbx/secure_string.h"

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace app {

class AppState;
class BridgeState;

// Answers one call of the interface, exactly once: with a JSON value, or with a message.
class Resolver {
public:
    // `answer(ok, json_text)`: the reply's JSON text, or the message written as a JSON string.
    // The answer may take the text over (a long reply need not be copied); it then wipes it.
    using Callback = std::function<void(bool ok, std::string& json_text)>;

    explicit Resolver(Callback answer) : state_(std::make_shared<Once>(std::move(answer))) {}

    void resolve(std::string json_text) const;
    void reject(std::string_view message) const;
    bool answered() const { return state_->done.load(); }

private:
    struct Once {
        explicit Once(Callback cb) : answer(std::move(cb)) {}
        Callback answer;
        std::atomic<bool> done{false};
    };
    std::shared_ptr<Once> state_;
};

struct Invocation {
    std::string command;
    Payload payload;
    Resolver resolver;
};

// The application handle: the clipboard and the events of the window shell.
class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Replaces the clipboard's content with the text; the service's own message on failure.
    virtual std::expected<void, std::string> clipboard_write(std::string_view text) = 0;
    // The clipboard's text; nothing when it holds no text or cannot be read.
    virtual std::optional<kdbx::SecureString> clipboard_read() = 0;
    virtual void emit(std::string_view event, const OJson& payload) = 0;
};

// The shell as the command table sees it.
class Shell {
public:
    Shell(AppHandle& app, WorkerPool& pool) : app_(app), pool_(pool) {}

    void manage(std::shared_ptr<AppState> state);
    void manage(std::shared_ptr<BridgeState> bridge);
    std::shared_ptr<AppState> state() const;
    std::shared_ptr<BridgeState> bridge() const;
    AppHandle& app() const { return app_; }
    WorkerPool& pool() const { return pool_; }

private:
    AppHandle& app_;
    WorkerPool& pool_;
    mutable std::mutex mu_;
    std::shared_ptr<AppState> state_;
    std::shared_ptr<BridgeState> bridge_;
};

// The shell's rejection of a name the table does not know.
std::string command_not_found(std::string_view command);

}  // namespace app
