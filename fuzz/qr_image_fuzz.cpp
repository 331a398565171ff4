// Fuzz target for the QR picture reader (PNG, JPEG, BMP). Pictures over 1024 x 1024 are skipped:
// decoding and scanning cost grows with the area, and nothing in the reader depends on size.
#include "app/qr_decode.h"

#include <stb_image.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int width = 0, height = 0, channels = 0;
    if (size > 1 << 20) return 0;
    if (stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels) &&
        (width > 1024 || height > 1024))
        return 0;
    (void)app::decode_qr_image({data, size});
    return 0;
}
