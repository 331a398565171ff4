/*
 * Fills a table of ICU functions from the shared library on first use and hands out one pointer to
 * it. The library's file name and the symbol names both come from the headers compiled against, so
 * the two agree on the version.
 */
#include "core/icu_api.h"

#include "core/library_symbols.h"

#include <cstdio>
#include <optional>

namespace core {
namespace {

// ICU's headers rename each function after the library's version (u_charType_72); the names
// looked up are those the headers give.
#define QUILLMAR_ICU_NAME_OF(f) #f
// The extra macro level lets the argument expand before it is quoted; with # applied directly, the
// lookup would use u_charType without its version suffix.
#define QUILLMAR_ICU_NAME(f) QUILLMAR_ICU_NAME_OF(f)

constexpr const char* kLibrary = "libicuuc.so." U_ICU_VERSION_SHORT;

std::optional<IcuApi> load() {
    void* lib = open_library(kLibrary);
    if (!lib) return std::nullopt;
    IcuApi api{};
    // The first missing symbol ends the chain, so callers get a complete table or none.
    if (take_symbol(lib, QUILLMAR_ICU_NAME(u_hasBinaryProperty), api.has_binary_property) &&
        take_symbol(lib, QUILLMAR_ICU_NAME(u_charType), api.char_type) &&
        take_symbol(lib, QUILLMAR_ICU_NAME(u_tolower), api.to_lower) &&
        take_symbol(lib, QUILLMAR_ICU_NAME(u_isUWhiteSpace), api.is_white_space) &&
        take_symbol(lib, QUILLMAR_ICU_NAME(u_strToLower), api.str_to_lower) &&
        take_symbol(lib, QUILLMAR_ICU_NAME(u_strToUpper), api.str_to_upper) &&
        take_symbol(lib, QUILLMAR_ICU_NAME(u_strFromUTF8WithSub), api.str_from_utf8) &&
        take_symbol(lib, QUILLMAR_ICU_NAME(u_strToUTF8WithSub), api.str_to_utf8) &&
        take_symbol(lib, QUILLMAR_ICU_NAME(unorm2_getNFDInstance), api.nfd_instance) &&
        take_symbol(lib, QUILLMAR_ICU_NAME(unorm2_getDecomposition), api.decomposition))
        return api;
    std::fprintf(stderr, "quillmar: %s lacks its character functions\n", kLibrary);
    return std::nullopt;
}

}  // namespace

const IcuApi* icu_api() {
    // Initialised once, even with several threads calling; a failed load is remembered too and not
    // tried again.
    static const std::optional<IcuApi> api = load();
    return api ? &*api : nullptr;
}

}  // namespace core
