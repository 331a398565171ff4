// Differential fuzz target for the reader of a page's call text: what it reads is what
// nlohmann's parser reads, to the type of every number and the bits of every double, and what it
// refuses that parser refuses too, but for the two differences its header names: nesting beyond
// the limit, and a NUL after the value, which that parser takes for the end of the text.
#include "app/json/call_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::json;

// The same value, node for node, without recursion: types, keys in order, numbers bit for bit.
bool same(const Json& a, const Json& b) {
    std::vector<std::pair<const Json*, const Json*>> todo{{&a, &b}};
    while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        if (x->type() != y->type() || x->size() != y->size()) return false;
        switch (x->type()) {
            case Json::value_t::object:
                for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j) {
                    if (i.key() != j.key()) return false;
                    todo.emplace_back(&*i, &*j);
                }
                break;
            case Json::value_t::array:
                for (std::size_t k = 0; k < x->size(); ++k) todo.emplace_back(&(*x)[k], &(*y)[k]);
                break;
            case Json::value_t::number_float: {
                const double p = x->get<double>(), q = y->get<double>();
                if (std::memcmp(&p, &q, sizeof p) != 0) return false;
                break;
            }
            default:
                if (*x != *y) return false;
        }
    }
    return true;
}

std::size_t depth(const Json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> todo{{&value, 0}};
    while (!todo.empty()) {
        const auto [v, d] = todo.back();
        todo.pop_back();
        if (!v->is_structured()) continue;
        deepest = std::max(deepest, d + 1);
        for (const Json& child : *v) todo.emplace_back(&child, d + 1);
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ours = app::read_call_json(text);
    const Json theirs = Json::parse(text, nullptr, false);
    if (ours) {
        if (theirs.is_discarded() || !same(*ours, theirs)) std::abort();
        return 0;
    }
    if (theirs.is_discarded() || depth(theirs) > app::kCallDepthLimit) return 0;
    // Read up to its first NUL, the text must read as that parser read it whole.
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) std::abort();
    const auto head = app::read_call_json(text.substr(0, nul));
    if (!head || !same(*head, theirs)) std::abort();
    return 0;
}
