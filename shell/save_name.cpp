#include "shell/save_name.h"

namespace shell {

std::string proposed_save_name(std::string_view name) {
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    while (!name.empty() && separator(name.back())) name.remove_suffix(1);
    std::size_t start = name.size();
    while (start > 0 && !separator(name[start - 1])) --start;
    const std::string_view last = name.substr(start);
    if (last == "." || last == "..") return {};
    return std::string(last);
}

}  // namespace shell
