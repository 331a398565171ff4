/*
 * Compares addresses as plain text, without parsing or case folding; a new window is refused
 * before its address matters.
 */
#include "shell/navigation.h"

namespace shell {

bool is_own_origin(std::string_view url) {
    if (!url.starts_with(kLocalOrigin)) return false;
    const std::string_view rest = url.substr(kLocalOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool allow_navigation(NavigationKind kind, std::string_view url) {
    if (kind == NavigationKind::NewWindow) return false;
    return is_own_origin(url);
}

}  // namespace shell
