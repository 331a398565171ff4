// Fuzz target for settings.json: text that is read writes back to text that reads the same.
#include "app/settings.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto settings = app::settings_from_file_text({reinterpret_cast<const char*>(data), size});
    if (!settings) return 0;
    const auto again = app::settings_from_file_text(app::settings_file_text(*settings));
    if (!again || *again != *settings) std::abort();
    return 0;
}
