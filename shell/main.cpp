// The process entry: a browser's native-messaging host when a browser started it, else the
// desktop application.
#include "native-host/host_loop.h"
#include "shell/startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

// Before anything holds a secret: no core file whatever the shell's limit, and no debugger or
// other process of the same user attaching or reading this one's memory.
void keep_memory_private() {
    const rlimit none{0, 0};
    (void)setrlimit(RLIMIT_CORE, &none);
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    keep_memory_private();
    const std::vector<std::string> args(argv, argv + argc);
    if (native_host::is_native_messaging_launch(args)) return native_host::run_native_host(args);
    const int code = shell::run(args);
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker, clipboard and auto-lock threads may still run; end without unwinding under them.
    std::_Exit(code);
}
