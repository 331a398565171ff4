/*
 * Finds libcurl's URL functions at run time and hands out one shared table of them; a table is
 * given out just when it is complete.
 */
#include "core/curl_url_api.h"

#include "core/library_symbols.h"

#include <cstdio>
#include <optional>

namespace core {
namespace {

std::optional<CurlUrlApi> load() {
    void* lib = open_library("libcurl.so.4");
    if (!lib) return std::nullopt;
    CurlUrlApi api{};
    if (take_symbol(lib, "curl_url", api.url) && take_symbol(lib, "curl_url_cleanup", api.cleanup) &&
        take_symbol(lib, "curl_url_set", api.set) && take_symbol(lib, "curl_url_get", api.get) &&
        take_symbol(lib, "curl_free", api.free))
        return api;
    std::fprintf(stderr, "quillmar: libcurl.so.4 lacks its URL functions\n");
    return std::nullopt;
}

}  // namespace

const CurlUrlApi* curl_url_api() {
    // Runs load() once, even when threads race here; a failure is kept too and not tried again.
    static const std::optional<CurlUrlApi> api = load();
    return api ? &*api : nullptr;
}

}  // namespace core
