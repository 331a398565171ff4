// Loaded by WebKit into each page process as it starts, before any page or script: that process
// holds what the page shows (a typed master password, revealed values), so like the program it
// writes no core file and no other process of the user may attach to it or read its memory.
// WebKit starts it by exec, which makes a process dumpable again whatever its parent was.
#include <webkit2/webkit-web-extension.h>

#include <sys/prctl.h>
#include <sys/resource.h>

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    const rlimit none{0, 0};
    (void)setrlimit(RLIMIT_CORE, &none);
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
