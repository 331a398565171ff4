// The name a save dialog proposes for a file whose name came from a vault or an import.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The last component of `name`, with "/" and "\" both taken as separators: a stored name can
// never choose the folder. Nothing is proposed for a name that is empty, "." or "..".
std::string proposed_save_name(std::string_view name);

}  // namespace shell
