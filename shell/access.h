// The access gate: which calls a page may make, decided from the access tables that the
// interface's one grant compiles to.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class CallOrigin { Local, Remote };

struct CommandGrant {
    std::vector<std::string> windows;  // label patterns
    std::vector<std::string> webviews;  // label patterns
    CallOrigin origin = CallOrigin::Local;
    std::string remote_pattern;  // page address pattern of a remote grant
    std::optional<std::uint32_t> scope;  // key of the command-scope table
};

struct ScopeLists {
    std::vector<nlohmann::json> allowed;
    std::vector<nlohmann::json> denied;
};

struct AccessTables {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    std::map<std::uint32_t, ScopeLists> command_scopes;
    std::map<std::string, ScopeLists, std::less<>> global_scopes;  // by service
    bool own_commands = false;  // whether the tables hold rules for the program's own commands
};

// The tables of the interface grant: window "main", local pages, 101 service commands.
AccessTables interface_access_tables();

// Where a call comes from.
struct Caller {
    std::string_view window;
    std::string_view webview;
    std::string_view page_url;
};

CallOrigin origin_of(std::string_view page_url);

// Whole-text match; "*" stands for any run of characters, letter case counts.
bool glob_match(std::string_view pattern, std::string_view text);

// The grants that admit the call, or nothing when it is refused.
std::optional<std::vector<const CommandGrant*>> check_access(const AccessTables& tables, std::string_view key,
                                                             const Caller& caller);

struct GatePass {
    enum class Route { Service, OwnCommand } route;
    std::string service;  // for a service command
    std::string command;  // the service's command, or the program's command name
    std::vector<const CommandGrant*> grants;
};

// The gate for one call: a service command with its admitting grants, one of the program's
// own commands, or the refusal text.
std::expected<GatePass, std::string> gate(const AccessTables& tables, std::string_view key, const Caller& caller);

// The URL opener's scope check over the admitting grants.
std::expected<void, std::string> check_open_url(const AccessTables& tables, std::span<const CommandGrant* const> grants,
                                                std::string_view url, std::optional<std::string_view> program);

}  // namespace shell
