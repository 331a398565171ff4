// The process entry: a browser's native-messaging host when a browser started it, else the
// desktop application.
#include "native-host/host_loop.h"
#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (native_host::is_native_messaging_launch(args)) return native_host::run_native_host(args);
    const int code = shell::run(args);
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker, clipboard and auto-lock threads may still run; end without unwinding under them.
    std::_Exit(code);
}
