// Fuzz target for the native-messaging host's reading of a request: any bytes give a reply of
// exactly three members, and its `id` is the one that nlohmann's whole-document parse finds at
// the top level (null when that parse fails or the nesting passes 127 levels).
//
// Built and run as fuzz/CMakeLists.txt and scripts/fuzz describe.
#include "native-host/host_loop.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int depth_of(const nlohmann::json& root) {
    int deepest = 0;
    std::vector<std::pair<const nlohmann::json*, int>> todo{{&root, 1}};
    while (!todo.empty()) {
        auto [value, depth] = todo.back();
        todo.pop_back();
        if (!value->is_structured()) continue;
        deepest = std::max(deepest, depth);
        for (const auto& child : *value) todo.emplace_back(&child, depth + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reply = nlohmann::json::parse(native_host::reply_text({data, size}));
    if (reply.size() != 3 || reply["code"] != "unsupported-platform" || reply["type"] != "error") std::abort();

    nlohmann::json expected = nullptr;
    // nlohmann skips a leading byte-order mark and takes a NUL byte for the end of the input;
    // neither is JSON.
    const bool bom = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
    const bool nul = std::memchr(data, 0, size) != nullptr;
    const auto whole = nlohmann::json::parse(data, data + size, nullptr, false);
    if (!bom && !nul && !whole.is_discarded() && depth_of(whole) <= native_host::kMaxRequestDepth && whole.is_object() &&
        whole.contains("id")) {
        expected = whole["id"];
    }
    if (reply["id"] != expected) std::abort();
    return 0;
}
