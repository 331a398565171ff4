#include "core/curl_url_api.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

namespace core {
namespace {

template <class F>
bool take(void* lib, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(lib, name));
    return out != nullptr;
}

std::optional<CurlUrlApi> load() {
    // The library stays loaded for the life of the process.
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "quillmar: cannot load libcurl.so.4: %s\n", dlerror());
        return std::nullopt;
    }
    CurlUrlApi api{};
    if (take(lib, "curl_url", api.url) && take(lib, "curl_url_cleanup", api.cleanup) &&
        take(lib, "curl_url_set", api.set) && take(lib, "curl_url_get", api.get) && take(lib, "curl_free", api.free))
        return api;
    std::fprintf(stderr, "quillmar: libcurl.so.4 lacks its URL functions\n");
    return std::nullopt;
}

}  // namespace

const CurlUrlApi* curl_url_api() {
    static const std::optional<CurlUrlApi> api = load();
    return api ? &*api : nullptr;
}

}  // namespace core
