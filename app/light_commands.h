// Commands whose reply needs no state and no library: the command runner answers them before
// it loads the rest of the program, and the command table gives the same replies.
#pragma once

#include <optional>
#include <string_view>

namespace app {

// The reply's JSON text of such a command; nothing for every other name.
constexpr std::optional<std::string_view> light_reply(std::string_view command) {
    if (command == "core_version") return "\"" QUILLMAR_VERSION "\"";
    return std::nullopt;
}

}  // namespace app
