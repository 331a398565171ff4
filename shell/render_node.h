// Whether the machine has a GPU that the page could draw with.
#pragma once

#include <filesystem>

namespace shell {

// A GPU's render node (renderD*) in `dri` that this user may open for reading and writing. Without
// one, GL is Mesa's software renderer, inside which the page's compositor thread was seen to
// crash the page's process: the page is then drawn without GL.
bool gpu_render_node_present(const std::filesystem::path& dri = "/dev/dri");

}  // namespace shell
