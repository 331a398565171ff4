// The one command table, joined from each area's rows, and the wrapper that runs a row and
// answers its invocation.
#include "app/commands.h"

#include "app/command_rows.h"
#include "kdbx/stack_scrub.h"

#include <fmt/format.h>

#include <array>
#include <new>
#include <system_error>
#include <vector>

namespace app {
namespace {

struct Table {
    std::vector<Command> rows;
    std::vector<CommandName> names;
};

const Table& table() {
    static const Table joined = [] {
        Table t;
        for (const auto area : {session_commands(), import_commands(), entry_commands(), attachment_commands(),
                                group_commands(), otp_commands(), settings_commands(), generator_commands(),
                                bridge_commands()}) {
            for (const Command& row : area) {
                t.rows.push_back(row);
                t.names.push_back({row.name, row.kind});
            }
        }
        return t;
    }();
    return joined;
}

// Runs the body and answers the invocation once. No exception leaves here.
void run_and_answer(const Command& command, Shell& shell, Invocation& inv) {
    Answer answer = std::unexpected(std::string());
    try {
        answer = command.run(Call{command.name, inv.payload, shell});
    } catch (const std::bad_alloc&) {
        answer = std::unexpected(core_error_to_string(core::out_of_memory()));
    } catch (const std::system_error& e) {
        // A thread that cannot start is the system running out of memory too.
        const bool memory = e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory;
        answer = std::unexpected(memory ? core_error_to_string(core::out_of_memory())
                                        : fmt::format("internal error: {}", e.what()));
    } catch (const std::exception& e) {
        answer = std::unexpected(fmt::format("internal error: {}", e.what()));
    } catch (...) {
        answer = std::unexpected(std::string("internal error"));
    }
    scrub_json(inv.payload.json);
    kdbx::scrub_stack_below();
    if (!answer) {
        inv.resolver.reject(answer.error());
        return;
    }
    // The resolver wipes the text once it has handed it on.
    inv.resolver.resolve(std::move(*answer));
}

}  // namespace

std::span<const CommandName> command_names() { return table().names; }

bool invoke_handler(Shell& shell, Invocation invocation) {
    for (const auto& command : table().rows) {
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
