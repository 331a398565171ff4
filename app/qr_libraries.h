// zxing-cpp's barcode reader and stb's picture scaling, loaded when a picture is first read:
// most runs never read one, and each would pay for loading both.
#pragma once

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <stb_image_resize.h>

#include <string>

namespace app {

struct QrLibraries {
    decltype(&ZXing::ReadBarcodes) read_barcodes;
    // ZXing::Result::utf8(), the text of a result as UTF-8.
    std::string (*result_text)(const ZXing::Result* result);
    decltype(&stbir_resize_uint8_generic) resize;
};

// The functions, loaded once for the life of the process; null when a library cannot be loaded,
// which is said once on standard error.
const QrLibraries* qr_libraries();

}  // namespace app
