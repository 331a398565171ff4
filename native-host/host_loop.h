// placeholder: replaced on merge
// The native-messaging role of the executable: recognised from the command line, served on
// standard input and output.
#pragma once

#include <span>
#include <string>

namespace native_host {

// Whether a browser started the process (the whole argument list, program path first).
bool is_native_messaging_launch(std::span<const std::string> args);

// Serves the browser until its input closes; the process's exit code.
int run_native_host(std::span<const std::string> args);

}  // namespace native_host
