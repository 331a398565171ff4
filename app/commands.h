// The command table: the one place where the interface's command names meet their bodies.
#pragma once

#include "app/shell_services.h"

#include <span>
#include <string_view>

namespace app {

enum class CommandKind { Sync, Async };

// Hands the invocation to its command's wrapper and answers true, or answers false (leaving the
// invocation unanswered) when the name is none of the table's.
bool invoke_handler(Shell& shell, Invocation invocation);

struct CommandName {
    std::string_view name;
    CommandKind kind;
};
// The names in table order, with their kinds.
std::span<const CommandName> command_names();

}  // namespace app
