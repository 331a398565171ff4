/*
 * Scans a device folder and stops at the first render node that this user can open.
 */
#include "shell/render_node.h"

#include <unistd.h>

namespace shell {

bool gpu_render_node_present(const std::filesystem::path& dri) {
    std::error_code ec;
    // Nothing throws here: a missing folder sets the error code, the loop does not run and the
    // answer is false.
    for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        if (path.filename().native().starts_with("renderD") && ::access(path.c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

}  // namespace shell
