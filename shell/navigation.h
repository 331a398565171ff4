// Our own origin, and what the window may show: pages of that origin and nothing else.
#pragma once

#include <string_view>

namespace shell {

// The interface is served on a scheme of our own, under one host.
inline constexpr std::string_view kScheme = "quillmar";
inline constexpr std::string_view kLocalOrigin = "quillmar://localhost";
inline constexpr std::string_view kEntryUrl = "quillmar://localhost/index.html";
// The origin named by the policy's connect-src: calls travel through the script message
// handler, so no network origin is opened for them.
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

// Whether the address belongs to our origin: exactly the scheme and host, followed by nothing,
// a path, a query or a fragment (no port, no user information, no longer host).
bool is_own_origin(std::string_view url);

enum class NavigationKind { Page, Frame, NewWindow };

// The decision for a navigation the web view asks about: only our own pages load in the window;
// new windows never open.
bool allow_navigation(NavigationKind kind, std::string_view url);

}  // namespace shell
