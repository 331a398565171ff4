// A stand-alone host process for tests: starts the host loop as the program's entry does when
// a browser launches it, and exits with 64 for any other argument list.
#include "native-host/host_loop.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    if (!native_host::is_native_messaging_launch(args)) return 64;
    return native_host::run_native_host(args);
}
