// The settings commands: the settings and recent vaults, the language, the version and the local
// vaults folder.
#include "app/command_rows.h"
#include "app/light_commands.h"
#include "app/local_vaults.h"
#include "core/errors.h"
#include "core/unicode.h"

namespace app {
namespace {

// The `set_language` rule, applied to the process-wide language flag.
void set_language(std::string lang) {
    core::set_language_flag(core::lang_selects_portuguese(core::trim_unicode(lang)));
}

Answer core_version(const Call&) { return std::string(*light_reply("core_version")); }

constexpr Command kRows[] = {
    {"settings_get", S, declared<&AppState::settings_get, State>},
    {"settings_set", S, declared<&AppState::settings_set, State, Record<"settings", &settings_from_json>>},
    {"recent_forget", S, declared<&AppState::recent_forget, State, Path<"path">>},
    {"set_language", S, declared<&set_language, Text<"lang">>},
    {"core_version", S, core_version},
    {"local_vaults", S, declared<&local_vaults>},
    {"local_path", S, declared<&local_path, Text<"name">>},
    {"local_import", S, declared<&local_import, Path<"src">>},
};

}  // namespace

std::span<const Command> settings_commands() { return kRows; }

}  // namespace app
