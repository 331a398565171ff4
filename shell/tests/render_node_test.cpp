/*
 * Fills temporary folders with plain files standing in for device nodes and checks when a GPU is
 * reported: there must be a render node that the current user can open, so a display card alone is
 * not enough.
 */
#include "shell/render_node.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace shell {
namespace {

namespace fs = std::filesystem;

TEST(RenderNode, OnlyAnOpenRenderNodeCountsAsAGpu) {
    const struct {
        const char* what;
        std::vector<std::pair<const char*, mode_t>> nodes;
        bool present;
    } cases[] = {
        {"no nodes", {}, false},
        {"a display card alone", {{"card0", 0666}}, false},
        {"a render node", {{"card0", 0666}, {"renderD128", 0666}}, true},
        {"a render node for others only", {{"renderD128", 0000}}, geteuid() == 0},  // root opens anything
    };
    for (const auto& c : cases) {
        const test_support::TempDir dri;
        for (const auto& [name, mode] : c.nodes) {
            // The temporary stream closes at once; chmod then sets the exact mode, whatever the
            // umask.
            std::ofstream(dri.path / name) << "";
            ::chmod((dri.path / name).c_str(), mode);
        }
        EXPECT_EQ(gpu_render_node_present(dri.path), c.present) << c.what;
    }
    EXPECT_FALSE(gpu_render_node_present("/nonexistent/dri"));
}

}  // namespace
}  // namespace shell
