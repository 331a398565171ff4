// placeholder: replaced on merge
#include "native-host/host_loop.h"

namespace native_host {

bool is_native_messaging_launch(std::span<const std::string>) { return false; }

int run_native_host(std::span<const std::string>) { return 0; }

}  // namespace native_host
