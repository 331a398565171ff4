#include "shell/access.h"

#include "shell/navigation.h"

#include <fmt/format.h>

#include <algorithm>

namespace shell {
namespace {

constexpr std::string_view kServicePrefix = "plugin:";

// The interface grant, service by service: the granted commands and how many rules of the grant
// name each of them (the event service's default group is granted twice; `message` is granted
// by allow-message, allow-ask and allow-confirm).
struct GrantedCommands {
    std::string_view service;
    std::string_view commands;  // separated by blanks
    int grants;
    std::optional<std::uint32_t> scope;
};

constexpr GrantedCommands kInterfaceGrant[] = {
    {"app", "bundle_type identifier name register_listener remove_listener supports_multiple_windows version "
            "shell_version", 1, {}},
    {"dialog", "message", 3, {}},
    {"dialog", "open save", 1, {}},
    {"event", "emit emit_to listen unlisten", 2, {}},
    {"image", "from_bytes from_path new rgba size", 1, {}},
    {"menu", "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
             "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
             "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text", 1, {}},
    {"opener", "open_url", 1, 1},
    {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory resolve_external_bin", 1,
     {}},
    {"resources", "close", 1, {}},
    {"tray", "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_templated set_icon_with_as_template "
             "set_menu set_native_icon set_show_menu_on_left_click set_show_menu_on_right_click set_temp_dir_path "
             "set_title set_tooltip set_visible show_menu", 1, {}},
    {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size", 1, {}},
    {"window", "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
               "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
               "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
               "monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier theme title",
     1, {}},
};

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
    return std::ranges::any_of(patterns, [&](const std::string& p) { return glob_match(p, text); });
}

bool origin_matches(const CommandGrant& grant, CallOrigin origin, std::string_view page_url) {
    if (grant.origin != origin) return false;
    return origin == CallOrigin::Local || glob_match(grant.remote_pattern, page_url);
}

std::optional<std::string_view> text_member(const nlohmann::json& entry, const char* name) {
    if (!entry.is_object()) return std::nullopt;
    const auto it = entry.find(name);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get_ref<const std::string&>();
}

// {"url": pattern} admits an address the pattern matches, and only calls that name no program
// unless the entry names the same one.
bool scope_entry_matches(const nlohmann::json& entry, std::string_view url, std::optional<std::string_view> program) {
    const auto pattern = text_member(entry, "url");
    if (!pattern || !glob_match(*pattern, url)) return false;
    return text_member(entry, "app") == program;
}

std::string not_allowed(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

}  // namespace

AccessTables interface_access_tables() {
    AccessTables tables;
    for (const auto& granted : kInterfaceGrant) {
        std::string_view rest = granted.commands;
        while (!rest.empty()) {
            const auto blank = rest.find(' ');
            const std::string_view command = rest.substr(0, blank);
            rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
            auto& grants = tables.allowed[fmt::format("{}{}|{}", kServicePrefix, granted.service, command)];
            for (int i = 0; i < granted.grants; ++i) {
                grants.push_back(CommandGrant{{"main"}, {}, CallOrigin::Local, {}, granted.scope});
            }
        }
    }
    tables.command_scopes[1] = ScopeLists{{{{"url", "https://*"}}, {{"url", "http://*"}}}, {}};
    return tables;
}

CallOrigin origin_of(std::string_view page_url) {
    return is_own_origin(page_url) ? CallOrigin::Local : CallOrigin::Remote;
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative match with one backtrack point: the most recent "*".
    std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::optional<std::vector<const CommandGrant*>> check_access(const AccessTables& tables, std::string_view key,
                                                             const Caller& caller) {
    const CallOrigin origin = origin_of(caller.page_url);
    if (const auto denied = tables.denied.find(key); denied != tables.denied.end()) {
        if (std::ranges::any_of(denied->second, [&](const CommandGrant& g) { return origin_matches(g, origin, caller.page_url); })) {
            return std::nullopt;
        }
    }
    const auto allowed = tables.allowed.find(key);
    if (allowed == tables.allowed.end()) return std::nullopt;
    std::vector<const CommandGrant*> kept;
    for (const auto& grant : allowed->second) {
        if (!origin_matches(grant, origin, caller.page_url)) continue;
        if (any_match(grant.webviews, caller.webview) || any_match(grant.windows, caller.window)) kept.push_back(&grant);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

std::expected<GatePass, std::string> gate(const AccessTables& tables, std::string_view key, const Caller& caller) {
    if (key.starts_with(kServicePrefix)) {
        auto grants = check_access(tables, key, caller);
        if (!grants) return std::unexpected(not_allowed(key));
        const std::string_view name = key.substr(kServicePrefix.size());
        const auto bar = name.find('|');
        return GatePass{GatePass::Route::Service, std::string(name.substr(0, bar)),
                        bar == std::string_view::npos ? std::string() : std::string(name.substr(bar + 1)),
                        std::move(*grants)};
    }
    if (origin_of(caller.page_url) == CallOrigin::Local && !tables.own_commands) {
        return GatePass{GatePass::Route::OwnCommand, {}, std::string(key), {}};
    }
    auto grants = check_access(tables, key, caller);
    if (!grants) return std::unexpected(not_allowed(key));
    return GatePass{GatePass::Route::OwnCommand, {}, std::string(key), std::move(*grants)};
}

std::expected<void, std::string> check_open_url(const AccessTables& tables, std::span<const CommandGrant* const> grants,
                                                std::string_view url, std::optional<std::string_view> program) {
    std::vector<const ScopeLists*> scopes;
    for (const CommandGrant* grant : grants) {
        if (!grant->scope) continue;
        if (const auto it = tables.command_scopes.find(*grant->scope); it != tables.command_scopes.end()) {
            scopes.push_back(&it->second);
        }
    }
    if (const auto it = tables.global_scopes.find("opener"); it != tables.global_scopes.end()) scopes.push_back(&it->second);

    const auto matches = [&](const std::vector<nlohmann::json>& entries) {
        return std::ranges::any_of(entries, [&](const nlohmann::json& e) { return scope_entry_matches(e, url, program); });
    };
    const bool denied = std::ranges::any_of(scopes, [&](const ScopeLists* s) { return matches(s->denied); });
    const bool allowed = std::ranges::any_of(scopes, [&](const ScopeLists* s) { return matches(s->allowed); });
    if (!denied && allowed) return {};
    if (program) return std::unexpected(fmt::format("Not allowed to open url {} with {}", url, *program));
    return std::unexpected(fmt::format("Not allowed to open url {}", url));
}

}  // namespace shell
