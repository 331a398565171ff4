/*
 * Turns page messages into calls and their results into answers. A message must first carry the
 * page key, then parse, then pass the gate, which sends it either to a window service on the
 * calling thread or to the command thread. Answers come back as a one-member envelope: services
 * answer through a callback, commands through a resolver whose text is posted to the main thread.
 * The listener table is the state that threads share, and a mutex guards it; events are turned
 * into scripts from that table and posted the same way. Texts that may hold secrets are wiped as
 * soon as the next step has what it needs.
 */
#include "shell/ipc.h"

#include "app/commands.h"
#include "app/json/argument_fields.h"
#include "app/json/call_reader.h"
#include "app/state.h"
#include "kdbx/stack_scrub.h"

#include <botan/mem_ops.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace shell {
namespace {

std::string json_text(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

// Both envelope builders and ok_reply take the head from here, so building and unwrapping agree on
// its length: 6 bytes for ok, 7 for err.
std::string_view envelope_head(bool ok) { return ok ? "{\"ok\":" : "{\"err\":"; }

// A reply in its envelope.
std::string envelope(bool ok, std::string_view json_reply) {
    const std::string_view head = envelope_head(ok);
    std::string out;
    out.reserve(head.size() + json_reply.size() + 1);
    out.append(head).append(json_reply).push_back('}');
    return out;
}

// A command's reply in its envelope, wiped when dropped. The envelope is made in the reply's own
// buffer when that has room for it (a long list is moved along by a few bytes, not copied), else
// in a new one.
class EnvelopeText {
public:
    // On the first path the reply's buffer is taken over and `json_reply` is left empty, so a
    // caller must not read it afterwards.
    EnvelopeText(bool ok, std::string& json_reply) {
        const std::string_view head = envelope_head(ok);
        // The spare room must exceed the head by at least one byte, for the closing brace. With
        // the 6-byte ok head, a 100-byte reply in a capacity of 107 stays in place; in 106 it goes
        // to a new buffer, since adding the brace would otherwise reallocate and leave an unwiped
        // copy behind.
        if (json_reply.capacity() - json_reply.size() > head.size()) {
            text_.swap(json_reply);
            text_.insert(0, head);  // within the capacity: the buffer stays
        } else {
            text_.reserve(head.size() + json_reply.size() + 1);
            text_.append(head).append(json_reply);
        }
        text_.push_back('}');
    }
    // With no copies there is a single buffer to wipe; holders on different threads share the
    // object through a shared_ptr instead.
    EnvelopeText(const EnvelopeText&) = delete;
    EnvelopeText& operator=(const EnvelopeText&) = delete;
    ~EnvelopeText() { Botan::secure_scrub_memory(text_.data(), text_.capacity()); }

    std::string_view view() const { return text_; }

private:
    std::string text_;
};

// Absent, null and "not an object" all give nullptr, so {"args": null} counts as a call without
// arguments. The pointer leads into `object` and is good only while that value stays unchanged.
const Json* member(const Json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

app::ReadResult<DialogFilter> read_dialog_filter(const Json& value) {
    DialogFilter out;
    auto r = app::read_all(value, "struct DialogFilter",
                           {app::text_field("name", out.name), app::list_field("extensions", out.extensions)});
    if (!r) return std::unexpected(r.error());
    return out;
}

// The returned field keeps a reference to `out`, so it must be used while `out` lives; the callers
// use it up within one read_all call. A null leaves `out` alone, and so does a list with a bad
// entry, because the assignment comes after the whole list has been read.
app::ArgField filters_field(std::vector<DialogFilter>& out) {
    return {"filters", false, [&out](const Json& v) -> app::ReadResult<void> {
                if (v.is_null()) return {};
                auto filters = app::read_list(v, &read_dialog_filter);
                if (!filters) return std::unexpected(filters.error());
                out = std::move(*filters);
                return {};
            }};
}

app::ReadResult<OpenOptions> read_open_record(const Json& value) {
    OpenOptions out;
    // The optionals tell an absent flag from a given one; absent ends up as false below.
    std::optional<bool> multiple, directory;
    auto r = app::read_all(value, "struct OpenOptions",
                           {app::opt_bool_field("multiple", multiple), app::opt_bool_field("directory", directory),
                            filters_field(out.filters), app::opt_text_field("title", out.title),
                            app::opt_text_field("defaultPath", out.default_path)});
    if (!r) return std::unexpected(r.error());
    out.multiple = multiple.value_or(false);
    out.directory = directory.value_or(false);
    return out;
}

app::ReadResult<SaveOptions> read_save_record(const Json& value) {
    SaveOptions out;
    auto r = app::read_all(value, "struct SaveOptions",
                           {filters_field(out.filters), app::opt_text_field("title", out.title),
                            app::opt_text_field("defaultPath", out.default_path)});
    if (!r) return std::unexpected(r.error());
    return out;
}

// The buttons of a message: "Ok" (also when absent), "OkCancel", {"OkCustom": text} or
// {"OkCancelCustom": [text, text]}.
app::ReadResult<std::vector<std::string>> read_buttons(const Json& buttons) {
    // Comparing with a literal is fine for any JSON type: an object or a number is simply unequal
    // and goes on to the next case.
    if (buttons == "Ok") return std::vector<std::string>{"Ok"};
    if (buttons == "OkCancel") return std::vector<std::string>{"Ok", "Cancel"};
    // Once this member is present, OkCustom is no longer looked at: a list of one or three texts
    // fails instead of falling back. ["Save", "Discard"] gives two buttons, the accepting one
    // first.
    if (const Json* custom = member(buttons, "OkCancelCustom")) {
        if (custom->is_array() && custom->size() == 2 && (*custom)[0].is_string() && (*custom)[1].is_string()) {
            return std::vector<std::string>{(*custom)[0].get<std::string>(), (*custom)[1].get<std::string>()};
        }
    } else if (const Json* ok = member(buttons, "OkCustom"); ok && ok->is_string()) {
        return std::vector<std::string>{ok->get<std::string>()};
    }
    return app::read_fail("expected Ok, OkCancel, {OkCustom} or {OkCancelCustom}");
}

}  // namespace

std::expected<OpenOptions, std::string> read_open_options(const app::Args& args) {
    auto options = args.opt_record("options", &read_open_record);
    if (!options) return std::unexpected(options.error());
    // Two layers are undone here: the outer one held a read error, handled above, and the inner
    // one is empty when the page sent no options, which then means the defaults.
    return options->value_or(OpenOptions{});
}

std::expected<SaveOptions, std::string> read_save_options(const app::Args& args) {
    auto options = args.opt_record("options", &read_save_record);
    if (!options) return std::unexpected(options.error());
    return options->value_or(SaveOptions{});
}

std::expected<MessageOptions, std::string> read_message_options(const app::Args& args) {
    MessageOptions out;
    auto message = args.text("message");
    if (!message) return std::unexpected(message.error());
    out.message = std::move(*message);
    auto title = args.opt_text("title");
    if (!title) return std::unexpected(title.error());
    out.title = std::move(*title);
    auto kind = args.opt_text("kind");
    if (!kind) return std::unexpected(kind.error());
    if (*kind == "warning") {
        out.kind = MessageKind::Warning;
    } else if (*kind == "error") {
        // An absent kind is unequal to both words and also skips the last test, so it keeps the
        // default Info, as "info" does. Another word, such as "fatal", is refused.
        out.kind = MessageKind::Error;
    } else if (*kind && **kind != "info") {
        return std::unexpected(args.fail_text("kind", "expected info, warning or error"));
    }
    auto buttons = args.opt_record("buttons", &read_buttons);
    if (!buttons) return std::unexpected(buttons.error());
    out.buttons = buttons->value_or(std::vector<std::string>{"Ok"});
    return out;
}

// The reply must already be JSON text, as it is inserted unchecked, while err_envelope takes plain
// words and quotes them: `no` becomes {"err":"no"}.
std::string ok_envelope(std::string_view json_reply) { return envelope(true, json_reply); }
std::string err_envelope(std::string_view message) { return envelope(false, json_text(Json(message))); }

// The result is a view into `envelope` and must not outlive it. For {"ok":null}, 11 bytes less the
// head's 6 and the brace leaves the 4 of null. The head ends in a colon, so a text that passes
// both tests has at least 7 bytes and the subtraction cannot wrap.
std::optional<std::string_view> ok_reply(std::string_view envelope) {
    const std::string_view head = envelope_head(true);
    if (!envelope.starts_with(head) || !envelope.ends_with('}')) return std::nullopt;
    return envelope.substr(head.size(), envelope.size() - head.size() - 1);
}

// The tables, shell, services and command thread are held by reference, and queued jobs capture
// `this`, so those objects must outlive this one, and this one must outlive its jobs.
Ipc::Ipc(const AccessTables& tables, app::Shell& app_shell, ShellServices& services, app::WorkerPool& command_thread,
         MainPoster post_main, ScriptRunner run_script, std::string page_key)
    : tables_(tables),
      app_shell_(app_shell),
      services_(services),
      command_thread_(command_thread),
      post_main_(std::move(post_main)),
      run_script_(std::move(run_script)),
      page_key_(std::move(page_key)) {}

void Ipc::handle(std::string_view credentials, std::string& message, const Caller& caller, PageReply reply) {
    // The length is tested first because the comparison reads as many bytes as the key has from
    // both sides. An empty key is refused outright, else any 32 bytes would pass. The comparison
    // takes the same time wherever the first difference lies.
    const bool ours = !page_key_.empty() && credentials.size() == page_key_.size() + kPageIdSize &&
                      Botan::constant_time_compare(reinterpret_cast<const std::uint8_t*>(credentials.data()),
                                                   reinterpret_cast<const std::uint8_t*>(page_key_.data()),
                                                   page_key_.size());
    if (!ours) {
        Botan::secure_scrub_memory(message.data(), message.size());
        reply(err_envelope("the call does not come from our page"));
        return;
    }
    const std::string page(credentials.substr(page_key_.size()));
    // Text that does not parse becomes null, in which no "cmd" is found, so it ends in the same
    // refusal as a call without one.
    Json request = app::read_call_json(message).value_or(Json());
    Botan::secure_scrub_memory(message.data(), message.size());
    kdbx::scrub_stack_below();
    const Json* cmd = member(request, "cmd");
    const Json* args = member(request, "args");
    if (!cmd || !cmd->is_string() || (args && !args->is_object())) {
        app::scrub_json(request);
        reply(err_envelope("the call must be an object with a string \"cmd\" and an object \"args\""));
        return;
    }
    // `cmd` and `args` point into `request`, so the name is copied and the arguments are moved out
    // before the scrub; neither pointer may be used after it.
    const std::string key = cmd->get<std::string>();
    Json call_args = args ? std::move(request["args"]) : Json::object();
    app::scrub_json(request);

    // The gate decides before any argument is interpreted; on refusal the arguments are wiped
    // here, as nobody takes them over.
    auto pass = gate(tables_, key, caller);
    if (!pass) {
        app::scrub_json(call_args);
        reply(err_envelope(pass.error()));
        return;
    }
    if (pass->route == GatePass::Route::Service) {
        service_call(*pass, key, page, std::move(call_args), std::move(reply));
    } else {
        command_call(std::move(pass->command), std::move(call_args), std::move(reply));
    }
}

void Ipc::service_call(const GatePass& pass, std::string_view key, std::string_view page, Json args, PageReply reply) {
    // `answer` owns the page's reply and may be used once, so each branch below returns right
    // after calling it or handing it to a dialog, which may answer after this method has returned.
    auto answer = [reply = std::move(reply)](ServiceResult result) mutable {
        reply(result ? ok_envelope(json_text(*result)) : err_envelope(result.error()));
    };
    const std::string& service = pass.service;
    const std::string& command = pass.command;
    const app::Payload payload{std::move(args)};
    const app::Args read(command, payload);
    if (service == "dialog" && command == "open") {
        auto options = read_open_options(read);
        if (!options) return answer(std::unexpected(options.error()));
        return services_.dialog_open(std::move(*options), std::move(answer));
    }
    if (service == "dialog" && command == "save") {
        auto options = read_save_options(read);
        if (!options) return answer(std::unexpected(options.error()));
        return services_.dialog_save(std::move(*options), std::move(answer));
    }
    if (service == "dialog" && command == "message") {
        auto options = read_message_options(read);
        if (!options) return answer(std::unexpected(options.error()));
        return services_.dialog_message(std::move(*options), std::move(answer));
    }
    if (service == "event" && command == "listen") {
        auto event = read.text("event");
        if (!event) return answer(std::unexpected(event.error()));
        auto handler = read.integer("handler");
        if (!handler) return answer(std::unexpected(handler.error()));
        // The lock is still held while the answer is given, so the reply must not call back into
        // emit or page_replaced: the mutex is not recursive.
        std::lock_guard lock(listeners_mu_);
        // Ids start at 1 and are not reused, even after a page change, so a late unlisten with an
        // old id cannot hit a newer listener.
        const std::uint64_t id = next_listener_++;
        listeners_[id] = Listener{std::move(*event), *handler, std::string(page)};
        return answer(Json(id));
    }
    if (service == "event" && command == "unlisten") {
        auto id = read.index("eventId");
        if (!id) return answer(std::unexpected(id.error()));
        std::lock_guard lock(listeners_mu_);
        // Erasing an unknown id does nothing, and the page still gets null.
        listeners_.erase(*id);
        return answer(Json(nullptr));
    }
    if (service == "opener" && command == "open_url") {
        auto address = read.text("url");
        if (!address) return answer(std::unexpected(address.error()));
        auto with = read.opt_text("with");
        if (!with) return answer(std::unexpected(with.error()));
        std::optional<std::string_view> program;
        if (*with) program = **with;
        // The check must come before open_url, which receives only the address; `program` is a
        // view into `with` and serves this check alone.
        if (auto allowed = check_open_url(tables_, pass.grants, *address, program); !allowed) {
            return answer(std::unexpected(allowed.error()));
        }
        auto opened = services_.open_url(*address);
        return answer(opened ? ServiceResult(Json(nullptr)) : ServiceResult(std::unexpected(opened.error())));
    }
    // Granted to the interface, but a service this window shell does not carry.
    answer(std::unexpected(fmt::format("Command {} is not available in this window shell", key)));
}

void Ipc::command_call(std::string name, Json args, PageReply reply) {
    // The reply can only be moved, but both the resolver's callback and the job it posts need to
    // reach it, so they share it.
    auto shared_reply = std::make_shared<PageReply>(std::move(reply));
    // Both flags are worked out before `name` is moved into the job.
    const bool locks = name == "vault_lock";
    const bool lists = name == "entries";
    command_thread_.submit([this, name = std::move(name), args = std::move(args), shared_reply, locks, lists]() mutable {
        app::Resolver resolver([this, post = post_main_, shared_reply, locks, lists](bool ok, std::string& json) {
            // The envelope is built on the resolving thread, which spares the main thread that
            // work for long replies; it is wiped when the last holder lets go of it.
            auto text = std::make_shared<EnvelopeText>(ok, json);
            post([this, shared_reply, text, lists] {
                (*shared_reply)(text->view());
                // Once a list has gone, while the page takes it in: the texts that the open vault's
                // searches copy their results from, behind the calls already waiting.
                if (lists) {
                    command_thread_.submit([this] {
                        if (auto state = app_shell_.state()) state->vault().prepare_listing();
                    });
                }
            });
            // Posted after the reply, so a poster that keeps order runs the hook once the page has
            // its answer; a failed lock does not run it. The hook is read here without a lock, so
            // it must be set before calls arrive.
            if (ok && locks && locked_hook_) post([this] { locked_hook_(); });
        });
        // The table drops an unknown call unanswered; its arguments are wiped here first.
        const auto names = app::command_names();
        if (std::ranges::find(names, std::string_view(name), &app::CommandName::name) == names.end()) {
            app::scrub_json(args);
            // The rejection takes the resolver's usual path, so the page gets an err envelope on
            // the main thread.
            resolver.reject(app::command_not_found(name));
            return;
        }
        app::Payload payload;
        payload.json = std::move(args);
        (void)app::invoke_handler(app_shell_, app::Invocation{name, std::move(payload), resolver});
    });
}

void Ipc::page_replaced() {
    std::lock_guard lock(listeners_mu_);
    // The id counter is deliberately left running; only the entries go.
    listeners_.clear();
}

void Ipc::emit(std::string_view event, const Json& payload) {
    // Scripts are collected under the lock but posted after it is released, so a poster that runs
    // its job at once can still reach the listener table.
    std::vector<std::string> scripts;
    {
        std::lock_guard lock(listeners_mu_);
        for (const auto& [id, listener] : listeners_) {
            if (listener.event != event) continue;
            const Json call = {{"event", listener.event}, {"id", id}, {"payload", payload}};
            // For listener 3 with handler 7 this gives a call with the page id, 7 and
            // {"event":…,"id":3,"payload":…}. The `?.` makes the script do nothing in a page that
            // lacks the function.
            scripts.push_back(fmt::format("window.__QUILLMAR_SHELL_EVENT__?.({}, {}, {});", json_text(Json(listener.page)),
                                          listener.handler, json_text(call)));
        }
    }
    if (scripts.empty()) return;
    // The job takes its own copies of the runner and the scripts, so it does not touch this object
    // or the listener table; scripts run in the order of listener ids.
    post_main_([run = run_script_, scripts = std::move(scripts)] {
        for (const auto& s : scripts) run(s);
    });
}

}  // namespace shell
