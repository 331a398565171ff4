// Libraries loaded at run time, and their functions looked up by name.
#pragma once

#include <dlfcn.h>

#include <cstdio>

namespace core {

// The library, loaded for the life of the process; null when it cannot be loaded, which is said
// on standard error.
inline void* open_library(const char* name) {
    void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!lib) std::fprintf(stderr, "quillmar: cannot load %s: %s\n", name, dlerror());
    return lib;
}

// Sets `out` to the library's function `name`; false when it has none.
template <class F>
bool take_symbol(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

}  // namespace core
