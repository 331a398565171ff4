// Fuzz target for bridge.json: a client list that is read writes back to text that reads the same.
#include "app/bridge.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto clients = app::clients_from_file_text({reinterpret_cast<const char*>(data), size});
    if (!clients) return 0;
    const auto again = app::clients_from_file_text(app::clients_file_text(*clients).view());
    if (!again || *again != *clients) std::abort();
    return 0;
}
