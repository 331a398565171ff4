// Fuzz target for the CSV reader: any bytes give records or an error whose place lies inside the
// text.
#include "core/csv.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto records = core::csv_read(text);
    if (!records && records.error().byte > size) std::abort();
    return 0;
}
