#include "shell/held_elements.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace shell {
namespace {

// An element is found by its first bytes (an entry summary's hold its id); shorter elements are
// always sent.
constexpr std::size_t kKeyBytes = 48;
// Elements with the same first bytes tried before one counts as fresh.
constexpr int kTries = 8;
constexpr std::size_t kChunkBytes = 1 << 20;

std::uint64_t key_of(const char* p) {
    std::uint64_t h = 0x9e3779b97f4a7c15u;
    for (std::size_t k = 0; k < kKeyBytes; k += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + k, sizeof w);
        h = (h ^ w) * 0xff51afd7ed558ccdu;
        h ^= h >> 32;
    }
    return h;
}

// The end of the string that begins at `at`: after the first quote not escaped by an odd number
// of backslashes.
std::optional<std::size_t> string_end(std::string_view text, std::size_t at) {
    for (std::size_t from = at + 1; from < text.size();) {
        const void* quote = std::memchr(text.data() + from, '"', text.size() - from);
        if (!quote) return std::nullopt;
        const auto q = static_cast<std::size_t>(static_cast<const char*>(quote) - text.data());
        std::size_t slashes = 0;
        while (q - slashes > at + 1 && text[q - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return q + 1;
        from = q + 1;
    }
    return std::nullopt;
}

// Whether the element `held` stands at `at` of the list: the same bytes, then the list goes on or
// ends. A whole JSON value followed by a delimiter is the value that begins there.
bool stands_at(std::string_view list, std::size_t at, std::string_view held) {
    const std::size_t end = at + held.size();
    return end < list.size() && (list[end] == ',' || list[end] == ']') &&
           std::memcmp(list.data() + at, held.data(), held.size()) == 0;
}

// The runs gain an element: held at place `from`, or fresh with -1. A run goes on while its
// elements follow each other.
void add_run(std::vector<std::int64_t>& runs, std::int64_t from) {
    const std::size_t n = runs.size();
    if (n >= 2) {
        const std::int64_t last_from = runs[n - 2], count = runs[n - 1];
        if (from < 0 ? last_from < 0 : last_from >= 0 && last_from + count == from) {
            ++runs[n - 1];
            return;
        }
    }
    runs.push_back(from);
    runs.push_back(1);
}

}  // namespace

std::optional<std::size_t> json_value_end(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    const char first = text[at];
    if (first == '"') return string_end(text, at);
    if (first == '{' || first == '[') {
        std::size_t depth = 0;
        for (std::size_t i = at; i < text.size();) {
            const char c = text[i];
            if (c == '"') {
                const auto end = string_end(text, i);
                if (!end) return std::nullopt;
                i = *end;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
            ++i;
        }
        return std::nullopt;
    }
    std::size_t i = at;
    while (i < text.size() && !std::strchr(",]} \t\r\n", text[i])) ++i;
    if (i == at) return std::nullopt;
    return i;
}

std::optional<std::vector<std::string_view>> list_elements(std::string_view list) {
    if (list.size() < 2 || list.front() != '[' || list.back() != ']') return std::nullopt;
    std::vector<std::string_view> out;
    if (list.size() == 2) return out;
    for (std::size_t at = 1;;) {
        const auto end = json_value_end(list, at);
        if (!end || *end >= list.size()) return std::nullopt;
        out.push_back(list.substr(at, *end - at));
        if (list[*end] == ',') {
            at = *end + 1;
        } else if (list[*end] == ']' && *end + 1 == list.size()) {
            return out;
        } else {
            return std::nullopt;
        }
    }
}

std::optional<Botan::secure_vector<char>> first_elements(std::string_view list, std::size_t bytes) {
    if (list.size() < 2 || list.front() != '[') return std::nullopt;
    std::size_t end = 0;
    for (std::size_t at = 1;;) {
        const auto next = json_value_end(list, at);
        if (!next || *next >= list.size() || (end > 0 && *next > bytes)) break;
        end = *next;
        if (list[end] != ',') break;
        at = end + 1;
    }
    if (end == 0) return std::nullopt;
    Botan::secure_vector<char> out(end + 1);
    std::copy_n(list.data(), end, out.begin());
    out[end] = ']';
    return out;
}

std::optional<std::uint32_t> HeldElements::find(std::string_view list, std::size_t at,
                                                std::optional<std::uint32_t> after) const {
    // Lists often repeat a run of an earlier one: the element after the last one found first.
    if (after && *after + 1 < elements_.size() && stands_at(list, at, elements_[*after + 1])) return *after + 1;
    if (list.size() - at < kKeyBytes) return std::nullopt;
    const auto it = by_key_.find(key_of(list.data() + at));
    if (it == by_key_.end()) return std::nullopt;
    std::uint32_t k = it->second;
    for (int tries = 0; tries < kTries; ++tries) {
        if (stands_at(list, at, elements_[k])) return k;
        if (same_key_[k] == k) break;
        k = same_key_[k];
    }
    return std::nullopt;
}

std::optional<ListPlan> HeldElements::plan(std::string_view page, std::string_view list) {
    if (list.size() < kHeldListBytes || list.front() != '[' || list.back() != ']') return std::nullopt;
    if (page != page_) {
        forget();
        page_ = std::string(page);
    }
    // What the page holds stays within twice its longest list: elements of lists long gone (an
    // entry's earlier versions, another vault's) go with the next new start.
    if (bytes_ > 2 * std::max(largest_, list.size())) clear();
    largest_ = std::max(largest_, list.size());

    ListPlan plan;
    plan.reset = reset_;
    plan.held = elements_.size();
    if (elements_.empty()) {
        plan.fresh = list;
        return plan;
    }
    std::vector<std::int64_t> runs;
    std::optional<std::uint32_t> last;
    std::size_t fresh_bytes = 2;
    for (std::size_t at = 1;;) {
        std::size_t end = 0;
        if (const auto found = find(list, at, last)) {
            end = at + elements_[*found].size();
            add_run(runs, *found);
            last = found;
        } else {
            const auto value = json_value_end(list, at);
            if (!value) return std::nullopt;
            end = *value;
            plan.fresh_elements.push_back(list.substr(at, end - at));
            fresh_bytes += end - at + 1;
            add_run(runs, -1);
        }
        if (end < list.size() && list[end] == ',') {
            at = end + 1;
        } else if (end + 1 == list.size() && list[end] == ']') {
            break;
        } else {
            return std::nullopt;
        }
    }
    if (runs.size() == 2 && runs[0] < 0) {
        plan.fresh = list;
        return plan;
    }
    plan.fresh_text.reserve(fresh_bytes);
    plan.fresh_text.push_back('[');
    for (std::size_t k = 0; k < plan.fresh_elements.size(); ++k) {
        if (k > 0) plan.fresh_text.push_back(',');
        plan.fresh_text.insert(plan.fresh_text.end(), plan.fresh_elements[k].begin(), plan.fresh_elements[k].end());
    }
    plan.fresh_text.push_back(']');
    plan.fresh = std::string_view(plan.fresh_text.data(), plan.fresh_text.size());
    plan.runs = fmt::format("[{}]", fmt::join(runs, ","));
    return plan;
}

void HeldElements::sent(ListPlan& plan, std::string_view list) {
    reset_ = false;
    if (plan.fresh_elements.empty() && plan.runs.empty()) {
        auto elements = list_elements(list);
        if (!elements) {
            // Not a list after all: the page's record and ours part; both start anew next time.
            clear();
            return;
        }
        plan.fresh_elements = std::move(*elements);
    }
    if (elements_.empty()) {
        by_key_.reserve(plan.fresh_elements.size());
        elements_.reserve(plan.fresh_elements.size());
        same_key_.reserve(plan.fresh_elements.size());
    }
    for (const std::string_view element : plan.fresh_elements) add(element);
}

void HeldElements::add(std::string_view element) {
    if (chunks_.empty() || chunk_used_ + element.size() > chunks_.back().size()) {
        chunks_.emplace_back(std::max(kChunkBytes, element.size()));
        chunk_used_ = 0;
    }
    char* at = chunks_.back().data() + chunk_used_;
    std::memcpy(at, element.data(), element.size());
    chunk_used_ += element.size();
    bytes_ += element.size();
    const auto index = static_cast<std::uint32_t>(elements_.size());
    elements_.emplace_back(at, element.size());
    std::uint32_t before = index;
    if (element.size() >= kKeyBytes) {
        const auto [it, first] = by_key_.try_emplace(key_of(at), index);
        if (!first) {
            before = it->second;
            it->second = index;
        }
    }
    same_key_.push_back(before);
}

void HeldElements::forget() {
    clear();
    page_.clear();
}

void HeldElements::clear() {
    chunks_.clear();  // wiped as they are freed
    chunk_used_ = 0;
    elements_.clear();
    by_key_.clear();
    same_key_.clear();
    bytes_ = 0;
    largest_ = 0;
    reset_ = true;
}

}  // namespace shell
