#include "app/commands.h"

#include "app/bodies.h"
#include "app/bridge.h"
#include "app/light_commands.h"
#include "app/state.h"

#include <fmt/format.h>

#include <array>
#include <type_traits>

namespace app {
namespace {

// A body's reply as JSON text, or its message.
using Answer = std::expected<std::string, std::string>;

// One invocation as a command body sees it: its arguments and the managed state.
struct Call {
    std::string_view command;
    const Payload& payload;
    Shell& shell;

    Args args() const { return Args(command, payload); }

    std::string not_managed(std::string_view field) const {
        return fmt::format("state not managed for field `{}` on command `{}`", field, command);
    }
    ReadResult<std::shared_ptr<AppState>> state() const {
        auto s = shell.state();
        if (!s) return read_fail(not_managed("state"));
        return s;
    }
    ReadResult<std::shared_ptr<BridgeState>> bridge() const {
        auto b = shell.bridge();
        if (!b) return read_fail(not_managed("bridge"));
        return b;
    }
};

#define APP_TRY(var, expr)                                   \
    auto var = (expr);                                       \
    if (!var) return std::unexpected(std::move(var.error()))

template <class T>
void write_value(JsonOut& out, const std::vector<T>& list);
template <class T>
void write_value(JsonOut& out, const std::optional<T>& v);

// Writes one reply value: records by their own writers, plain values as JSON values.
template <class T>
void write_value(JsonOut& out, const T& v) {
    using V = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<V, OJson>) {
        out.json(v);
    } else if constexpr (std::is_same_v<V, std::string>) {
        out.string(v);
    } else if constexpr (std::is_same_v<V, kdbx::SecureString>) {
        out.string(v.view());
    } else if constexpr (std::is_same_v<V, GroupSort>) {
        out.string(group_sort_name(v));
    } else if constexpr (std::is_same_v<V, bool>) {
        out.boolean(v);
    } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
        out.number(std::uint64_t{v});
    } else if constexpr (std::is_arithmetic_v<V>) {
        out.json(OJson(v));
    } else if constexpr (std::is_same_v<V, Settings>) {
        out.json(settings_to_json(v));
    } else {
        write_json(out, v);
    }
}

template <class T>
void write_value(JsonOut& out, const std::vector<T>& list) {
    if constexpr (std::is_same_v<T, core::EntrySummary>) {
        write_json(out, list);  // sized before it is written
    } else {
        out.begin_array();
        for (const auto& item : list) write_value(out, item);
        out.end_array();
    }
}

template <class T>
void write_value(JsonOut& out, const std::optional<T>& v) {
    if (v) {
        write_value(out, *v);
    } else {
        out.null();
    }
}

template <class T>
Answer text_of(const T& v) {
    JsonOut out;
    write_value(out, v);
    return out.take();
}

Answer null_reply() { return std::string("null"); }

// A body's outcome as the answer: the reply's text (null for nothing), or its message.
template <class T>
Answer reply(std::expected<T, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    if constexpr (std::is_void_v<T>) {
        return null_reply();
    } else {
        return text_of(*r);
    }
}

using Run = Answer (*)(const Call&);

struct Command {
    std::string_view name;
    CommandKind kind;
    Run run;
};

constexpr auto S = CommandKind::Sync;
constexpr auto A = CommandKind::Async;

// Arguments are read in the order given here; a command's state is fetched before them.
constexpr std::array<Command, 59> kCommands{{
    // Vault file and session.
    {"vault_status", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return reply((*st)->status());
     }},
    {"vault_open", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(path, a.path("path"));
         APP_TRY(password, a.opt_secret("password"));
         APP_TRY(key_file, a.opt_path("keyFile"));
         return reply((*st)->open(std::move(*path), std::move(*password), std::move(*key_file)));
     }},
    {"vault_create", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(path, a.path("path"));
         APP_TRY(name, a.text("name"));
         APP_TRY(password, a.opt_secret("password"));
         APP_TRY(key_file, a.opt_path("keyFile"));
         return reply((*st)->create(std::move(*path), std::move(*name), std::move(*password), std::move(*key_file)));
     }},
    {"vault_inspect", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(path, a.path("path"));
         APP_TRY(password, a.opt_secret("password"));
         APP_TRY(key_file, a.opt_path("keyFile"));
         return reply((*st)->inspect(std::move(*path), std::move(*password), std::move(*key_file)));
     }},
    {"vault_save", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return reply((*st)->save());
     }},
    {"vault_sync", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return reply((*st)->sync());
     }},
    {"vault_lock", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         (*st)->lock();
         clear_copied_secret(c.shell.app());
         return null_reply();
     }},
    {"vault_strengthen_kdf", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return reply((*st)->strengthen_kdf());
     }},
    {"quick_unlock_info", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return text_of(QuickUnlockInfo{false, std::nullopt});
     }},
    {"vault_quick_unlock", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return reply(vault_quick_unlock_blocking(**st));
     }},
    {"vault_import", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(path, a.path("path"));
         APP_TRY(password, a.opt_secret("password"));
         APP_TRY(key_file, a.opt_path("keyFile"));
         APP_TRY(mode, a.record("mode", &read_import_mode));
         // This reply is written with every object's keys in byte order.
         Answer r = *mode == ImportMode::Open
                        ? reply((*st)->open(std::move(*path), std::move(*password), std::move(*key_file)))
                        : reply((*st)->import_merge(std::move(*path), std::move(*password), std::move(*key_file)));
         if (!r) return r;
         return sorted_keys(*r);
     }},
    {"vault_import_copy", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(request, c.args().record("request", &read_copy_request));
         return reply((*st)->import_copy(std::move(*request)));
     }},
    {"vault_import_csv", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(path, c.args().path("path"));
         return reply((*st)->import_csv(std::move(*path)));
     }},
    {"activity", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         (*st)->touch();
         return null_reply();
     }},

    // Entries and attachments.
    {"entries", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(group, a.opt_text("group"));
         APP_TRY(query, a.opt_text("query"));
         return (*st)->entries_text(std::move(*group), std::move(*query));
     }},
    {"entry_get", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(id, c.args().text("id"));
         return reply((*st)->entry_get(std::move(*id)));
     }},
    {"entry_for_edit", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(id, c.args().text("id"));
         return reply((*st)->entry_for_edit(std::move(*id)));
     }},
    {"entry_history", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(id, c.args().text("id"));
         return reply((*st)->entry_history(std::move(*id)));
     }},
    {"entry_totp", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(id, c.args().text("id"));
         return reply((*st)->entry_totp(std::move(*id)));
     }},
    {"entry_reveal", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.text("id"));
         APP_TRY(field, a.text("field"));
         return reply((*st)->entry_field(std::move(*id), std::move(*field)));
     }},
    {"entry_copy", S, [](const Call& c) -> Answer {
         AppHandle& app = c.shell.app();
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.text("id"));
         APP_TRY(field, a.text("field"));
         APP_TRY(value, (*st)->entry_field(std::move(*id), std::move(*field)));
         const auto seconds = (*st)->settings_get().clipboard_clear_seconds;
         return reply(copy_to_clipboard_with_clear(app, std::move(*value), seconds));
     }},
    {"entry_save", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.opt_text("id"));
         APP_TRY(group, a.text("group"));
         APP_TRY(input, a.record("input", &read_entry_input));
         return reply((*st)->entry_save(std::move(*id), std::move(*group), std::move(*input)));
     }},
    {"entry_delete", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(id, c.args().text("id"));
         return reply((*st)->entry_delete(std::move(*id)));
     }},
    {"entry_move", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.text("id"));
         APP_TRY(group, a.text("group"));
         return reply((*st)->entry_move(std::move(*id), std::move(*group)));
     }},
    {"entry_restore", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.text("id"));
         APP_TRY(index, a.index("index"));
         return reply((*st)->entry_restore(std::move(*id), *index));
     }},
    {"health", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return reply((*st)->health());
     }},
    {"attachment_add", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.text("id"));
         APP_TRY(path, a.path("path"));
         return reply((*st)->attachment_add(std::move(*id), std::move(*path)));
     }},
    {"attachment_export", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.text("id"));
         APP_TRY(name, a.text("name"));
         APP_TRY(path, a.path("path"));
         return reply((*st)->attachment_export(std::move(*id), std::move(*name), std::move(*path)));
     }},
    {"attachment_remove", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.text("id"));
         APP_TRY(name, a.text("name"));
         return reply((*st)->attachment_remove(std::move(*id), std::move(*name)));
     }},

    // Groups and recycle bin.
    {"groups", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return reply((*st)->groups());
     }},
    {"group_add", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(parent, a.text("parent"));
         APP_TRY(name, a.text("name"));
         return reply((*st)->group_add(std::move(*parent), std::move(*name)));
     }},
    {"group_rename", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.text("id"));
         APP_TRY(name, a.text("name"));
         return reply((*st)->group_rename(std::move(*id), std::move(*name)));
     }},
    {"group_delete", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(id, c.args().text("id"));
         return reply((*st)->group_delete(std::move(*id)));
     }},
    {"group_move", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.text("id"));
         APP_TRY(parent, a.text("parent"));
         return reply((*st)->group_move(std::move(*id), std::move(*parent)));
     }},
    {"group_place", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.text("id"));
         APP_TRY(parent, a.text("parent"));
         APP_TRY(order, a.text_list("order"));
         return reply((*st)->group_place(std::move(*id), std::move(*parent), std::move(*order)));
     }},
    {"recycle_empty", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return reply((*st)->recycle_empty());
     }},

    // One-time codes.
    {"qr_decode", A, [](const Call& c) -> Answer {
         APP_TRY(data, c.args().text("data"));
         return reply(qr_decode_body(*data));
     }},
    {"qr_decode_file", A, [](const Call& c) -> Answer {
         APP_TRY(path, c.args().path("path"));
         return reply(qr_decode_file_body(*path));
     }},
    {"otp_scan", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(text, c.args().text("text"));
         return reply((*st)->otp_scan(std::move(*text)));
     }},
    {"otp_pending", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return reply((*st)->otp_pending());
     }},
    {"otp_apply", A, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(choices, c.args().record("choices", &read_otp_choices));
         return reply((*st)->otp_apply(std::move(*choices)));
     }},
    {"otp_clear", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return reply((*st)->otp_clear());
     }},
    {"recovery_mark", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         auto a = c.args();
         APP_TRY(id, a.text("id"));
         APP_TRY(index, a.index("index"));
         APP_TRY(used, a.boolean("used"));
         return reply((*st)->recovery_mark(std::move(*id), *index, *used));
     }},

    // Settings, language, local vaults, generator.
    {"settings_get", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         return text_of((*st)->settings_get());
     }},
    {"settings_set", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(settings, c.args().record("settings", &settings_from_json));
         return text_of((*st)->settings_set(*settings));
     }},
    {"recent_forget", S, [](const Call& c) -> Answer {
         APP_TRY(st, c.state());
         APP_TRY(path, c.args().path("path"));
         (*st)->recent_forget(*path);
         return null_reply();
     }},
    {"set_language", S, [](const Call& c) -> Answer {
         APP_TRY(lang, c.args().text("lang"));
         set_language_body(*lang);
         return null_reply();
     }},
    {"core_version", S, [](const Call&) -> Answer { return std::string(*light_reply("core_version")); }},
    {"local_vaults", S, [](const Call&) -> Answer { return reply(local_vaults()); }},
    {"local_path", S, [](const Call& c) -> Answer {
         APP_TRY(name, c.args().text("name"));
         return reply(local_path(*name));
     }},
    {"local_import", S, [](const Call& c) -> Answer {
         APP_TRY(src, c.args().path("src"));
         return reply(local_import(*src));
     }},
    {"generate", S, [](const Call& c) -> Answer {
         APP_TRY(options, c.args().record("options", &read_gen_options));
         return reply(generate_body(*options));
     }},
    {"strength", S, [](const Call& c) -> Answer {
         APP_TRY(password, c.args().secret("password"));
         return reply(strength_body(std::move(*password)));
     }},

    // Browser bridge.
    {"bridge_info", S, [](const Call& c) -> Answer {
         APP_TRY(b, c.bridge());
         return reply(bridge_info_body(**b));
     }},
    {"bridge_install", S, [](const Call& c) -> Answer {
         APP_TRY(b, c.bridge());
         return reply(bridge_install_body(**b));
     }},
    {"bridge_uninstall", S, [](const Call& c) -> Answer {
         APP_TRY(b, c.bridge());
         return reply(bridge_uninstall_body(**b));
     }},
    {"bridge_forget", S, [](const Call& c) -> Answer {
         APP_TRY(b, c.bridge());
         APP_TRY(id, c.args().text("id"));
         return reply(bridge_forget_body(**b, std::move(*id)));
     }},
    {"bridge_pair_answer", S, [](const Call& c) -> Answer {
         APP_TRY(b, c.bridge());
         auto a = c.args();
         APP_TRY(client_id, a.text("clientId"));
         APP_TRY(accept, a.boolean("accept"));
         return reply(bridge_pair_answer_body(**b, std::move(*client_id), *accept));
     }},
    {"bridge_pending", S, [](const Call& c) -> Answer {
         APP_TRY(b, c.bridge());
         return reply(bridge_pending_body(**b));
     }},
}};

#undef APP_TRY

constexpr std::array<CommandName, 59> kNames = [] {
    std::array<CommandName, 59> out{};
    for (std::size_t i = 0; i < kCommands.size(); ++i) out[i] = {kCommands[i].name, kCommands[i].kind};
    return out;
}();

// Runs the body and answers the invocation once. No exception leaves here.
void run_and_answer(const Command& command, Shell& shell, Invocation& inv) {
    Answer answer = std::unexpected(std::string());
    try {
        answer = command.run(Call{command.name, inv.payload, shell});
    } catch (const std::exception& e) {
        answer = std::unexpected(fmt::format("internal error: {}", e.what()));
    } catch (...) {
        answer = std::unexpected(std::string("internal error"));
    }
    scrub_json(inv.payload.json);
    if (!answer) {
        inv.resolver.reject(answer.error());
        return;
    }
    // The resolver wipes the text once it has handed it on.
    inv.resolver.resolve(std::move(*answer));
}

}  // namespace

std::span<const CommandName> command_names() { return kNames; }

bool invoke_handler(Shell& shell, Invocation invocation) {
    for (const auto& command : kCommands) {
        if (command.name != invocation.command) continue;
        if (command.kind == CommandKind::Sync) {
            run_and_answer(command, shell, invocation);
        } else {
            shell.pool().submit([&command, &shell, inv = std::move(invocation)]() mutable {
                run_and_answer(command, shell, inv);
            });
        }
        return true;
    }
    return false;
}

}  // namespace app
