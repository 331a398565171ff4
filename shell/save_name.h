// The name a save dialog proposes for a file whose name came from a vault or an import.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The last component of `name`, with "/" and "\" both taken as separators, so that a stored name
// can never choose the folder; without its format characters (bidirectional controls, zero-width
// marks), which can hide what a name really ends with, and without leading dots, so that it is
// never a hidden file such as ~/.bashrc. When nothing is left, the default attachment name in
// the current language.
std::string proposed_save_name(std::string_view name);

}  // namespace shell
