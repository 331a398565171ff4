/*
 * Looks up GLib's folder function at run time, once per process, and turns its answer into a path
 * or nothing.
 */
#include "app/user_documents.h"

#include "core/library_symbols.h"

#include <glib.h>

#include <cstdio>

namespace app {

std::optional<std::filesystem::path> user_documents_dir() {
    // A failed load is remembered too: later calls find the same null pointer and return nothing
    // without trying again.
    static const auto special_dir = [] {
        decltype(&g_get_user_special_dir) find = nullptr;
        void* lib = core::open_library("libglib-2.0.so.0");
        if (lib && !core::take_symbol(lib, "g_get_user_special_dir", find))
            std::fprintf(stderr, "quillmar: libglib-2.0.so.0 lacks its folder functions\n");
        return find;
    }();
    if (!special_dir) return std::nullopt;
    const gchar* docs = special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (!docs || !*docs) return std::nullopt;
    return std::filesystem::path(docs);
}

}  // namespace app
