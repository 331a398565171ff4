#include "app/qr_libraries.h"

#include "core/library_symbols.h"

#include <cstdio>
#include <optional>

namespace app {
namespace {

// zxing-cpp's interface is C++, so its two functions are looked up by their mangled names; the
// library's soname changes whenever their form does. A const member function returning a
// class takes the address of the result first and the object second, as a free function
// of the object's address does.
constexpr const char* kZxing = "libZXing.so.2";
constexpr const char* kReadBarcodes = "_ZN5ZXing12ReadBarcodesERKNS_9ImageViewERKNS_11DecodeHintsE";
constexpr const char* kResultUtf8 = "_ZNK5ZXing6Result4utf8B5cxx11Ev";
constexpr const char* kStb = "libstb.so.0";

std::optional<QrLibraries> load() {
    void* zxing = core::open_library(kZxing);
    void* stb = zxing ? core::open_library(kStb) : nullptr;
    if (!stb) return std::nullopt;
    QrLibraries api{};
    if (!core::take_symbol(zxing, kReadBarcodes, api.read_barcodes) ||
        !core::take_symbol(zxing, kResultUtf8, api.result_text)) {
        std::fprintf(stderr, "quillmar: %s lacks its barcode reader\n", kZxing);
        return std::nullopt;
    }
    if (!core::take_symbol(stb, "stbir_resize_uint8_generic", api.resize)) {
        std::fprintf(stderr, "quillmar: %s lacks its picture scaling\n", kStb);
        return std::nullopt;
    }
    return api;
}

}  // namespace

const QrLibraries* qr_libraries() {
    static const std::optional<QrLibraries> api = load();
    return api ? &*api : nullptr;
}

}  // namespace app
