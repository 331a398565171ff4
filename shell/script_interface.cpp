/*
 * Splices the shell's settings, as one JSON object, into the built script in place of its
 * placeholder.
 */
#include "shell/script_interface.h"

#include "shell/byte_values.h"
#include "shell/ipc.h"

#include <nlohmann/json.hpp>

namespace shell {

std::expected<std::string, std::string> page_script_interface(std::string_view script, std::string_view handler_name,
                                                              std::string_view page_key) {
    const std::size_t at = script.find(kScriptSettingsPlace);
    // The second search starts one past the first hit, so both a missing and a repeated place are
    // refused.
    if (at == std::string_view::npos || script.find(kScriptSettingsPlace, at + 1) != std::string_view::npos) {
        return std::unexpected("the page's script interface does not hold the place of its settings once");
    }
    // Going through JSON quotes and escapes the values: a quote in the handler name or key cannot
    // end its string early in the script.
    const nlohmann::json settings = {{"handler", handler_name},
                                     {"key", page_key},
                                     {"pageIdBytes", kPageIdSize / 2},
                                     {"callBytesLimit", kCallBytesLimit}};
    std::string out;
    out.reserve(script.size() + page_key.size() + 128);
    out.append(script.substr(0, at)).append(settings.dump()).append(script.substr(at + kScriptSettingsPlace.size()));
    return out;
}

}  // namespace shell
