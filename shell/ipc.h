// The road of one call from a page: the access gate, then a shell service on the main thread or
// the program's command table (synchronous commands in order on one command thread, long ones on
// the worker pool), and the answer back to the page on the main thread. Events go the same way.
#pragma once

#include "app/json/argument_reader.h"
#include "app/shell_services.h"
#include "shell/access.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

using Json = nlohmann::json;

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct OpenOptions {
    bool multiple = false;
    bool directory = false;
    std::vector<DialogFilter> filters;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
};

struct SaveOptions {
    std::vector<DialogFilter> filters;
    std::optional<std::string> title;
    std::optional<std::string> default_path;
};

enum class MessageKind { Info, Warning, Error };

struct MessageOptions {
    std::string message;
    std::optional<std::string> title;
    MessageKind kind = MessageKind::Info;
    std::vector<std::string> buttons;  // the accepting button first; a second one cancels
};

// A service's answer: the JSON reply, or a message.
using ServiceResult = std::expected<Json, std::string>;
using ServiceReply = std::move_only_function<void(ServiceResult)>;

// The window's own services, called on the main thread; each answers exactly once, there too.
class ShellServices {
public:
    virtual ~ShellServices() = default;
    virtual void dialog_open(OpenOptions options, ServiceReply reply) = 0;
    virtual void dialog_save(SaveOptions options, ServiceReply reply) = 0;
    virtual void dialog_message(MessageOptions options, ServiceReply reply) = 0;
    // Shows an http or https address in the system's browser.
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
};

// Readers of the service arguments, through the commands' argument reader; the error is the
// whole failure text.
std::expected<OpenOptions, std::string> read_open_options(const app::Args& args);
std::expected<SaveOptions, std::string> read_save_options(const app::Args& args);
std::expected<MessageOptions, std::string> read_message_options(const app::Args& args);

// The page's answer: {"ok": reply} or {"err": message}, as JSON text.
using PageReply = std::move_only_function<void(std::string_view envelope)>;
using MainPoster = std::function<void(std::move_only_function<void()>)>;
// Runs a script in the page (on the main thread).
using ScriptRunner = std::function<void(const std::string& script)>;

class Ipc {
public:
    // `page_key` is the secret that only the script injected into our top frame holds.
    Ipc(const AccessTables& tables, app::Shell& app_shell, ShellServices& services, app::WorkerPool& command_thread,
        MainPoster post_main, ScriptRunner run_script, std::string page_key);

    // On the main thread: one message from a page, {"cmd": NAME, "args": {...}}, with its sender's
    // credentials: the page key followed by the id that the page's load chose for itself. A call
    // without the key (another frame) is refused. The text is wiped once read: it may carry a
    // password.
    void handle(std::string_view credentials, std::string& message, const Caller& caller, PageReply reply);

    // On the main thread, when a new page has replaced the old one: the old page's listeners go.
    void page_replaced();

    // Called on the main thread once a `vault_lock` call has been answered.
    void on_vault_locked(std::function<void()> hook) { locked_hook_ = std::move(hook); }

    // From any thread: calls the page's listeners of the event with the payload.
    void emit(std::string_view event, const Json& payload);

private:
    void service_call(const GatePass& pass, std::string_view key, std::string_view page, Json args, PageReply reply);
    void command_call(std::string name, Json args, PageReply reply);

    const AccessTables& tables_;
    app::Shell& app_shell_;
    ShellServices& services_;
    app::WorkerPool& command_thread_;
    MainPoster post_main_;
    ScriptRunner run_script_;
    std::string page_key_;
    std::function<void()> locked_hook_;

    // A listener belongs to the page load that registered it; the page numbers its handlers.
    struct Listener {
        std::string event;
        std::int64_t handler;
        std::string page;
    };
    std::mutex listeners_mu_;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t next_listener_ = 1;
};

// The envelopes the injected script unwraps.
std::string ok_envelope(std::string_view json_reply);
std::string err_envelope(std::string_view message);
// The JSON reply that an {"ok": …} envelope carries; nothing for any other.
std::optional<std::string_view> ok_reply(std::string_view envelope);

// The length of a page's own id, which follows the page key in a call's credentials.
inline constexpr std::size_t kPageIdSize = 32;

}  // namespace shell
