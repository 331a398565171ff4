// The script that the shell injects into our pages' top frame: the interface build's script
// interface with the shell's settings written into it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace shell {

// The name in the built script that stands for its settings.
inline constexpr std::string_view kScriptSettingsPlace = "__QUILLMAR_SCRIPT_SETTINGS__";

// `script` with its settings' place filled in: the message handler named `handler_name`, the
// page key `page_key`, the page id's length and the limit of calls sent as byte values. A script
// that does not hold the place exactly once is refused, with the reason.
std::expected<std::string, std::string> page_script_interface(std::string_view script, std::string_view handler_name,
                                                              std::string_view page_key);

}  // namespace shell
