// Functions of a library loaded at run time, looked up by name.
#pragma once

#include <dlfcn.h>

namespace core {

// Sets `out` to the library's function `name`; false when it has none.
template <class F>
bool take_symbol(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

}  // namespace core
