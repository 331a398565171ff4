/*
 * Builds, detects, installs and removes the JSON files through which browsers find the host
 * program. Installing, checking and removing walk the same browser table and take their locations
 * from the same path functions, so they agree on where a manifest lies. No state is kept between
 * calls: what is installed is read from disk each time, also for the result of an install.
 */
#include "native-host/manifests.h"

#include "core/files.h"
#include "core/folders.h"
#include "core/unicode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace bridge {
namespace fs = std::filesystem;

namespace {

std::string lossy_text(const fs::path& path) { return core::utf8_lossy(path.native()); }

// Quotes and escapes in one step. dump() throws on text that is not UTF-8, so paths go through
// lossy_text first.
std::string json_string(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

fs::path manifest_dir(const fs::path& home, const Browser& browser) {
    return home / browser.config_dir / (browser.firefox ? "native-messaging-hosts" : "NativeMessagingHosts");
}

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// True when the manifest is a JSON object whose "path" equals `executable` character for
// character. An unreadable or malformed file counts as not installed, and so does one that spells
// the same program differently, such as /usr/bin/../bin/x for /usr/bin/x.
bool names_executable(const fs::path& manifest, const std::string& executable) {
    std::ifstream in(manifest, std::ios::binary);
    if (!in) return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad() || core::first_invalid_utf8(text) != std::string::npos) return false;
    // Only JSON white space may surround the value; the parser would pass over a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF")) return false;
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing.
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return false;
    const auto path = value.find("path");
    return path != value.end() && path->is_string() && path->get_ref<const std::string&>() == executable;
}

}  // namespace

fs::path manifest_path(const fs::path& home, const Browser& browser) {
    return manifest_dir(home, browser) / (std::string(kHostName) + ".json");
}

fs::path legacy_manifest_path(const fs::path& home, const Browser& browser) {
    return manifest_dir(home, browser) / (std::string(kLegacyHostName) + ".json");
}

std::string manifest_json(const fs::path& executable, bool firefox) {
    const std::string allowed = firefox ? fmt::format("\"allowed_extensions\": [\n    {}\n  ]", json_string(kFirefoxExtensionId))
                                        : fmt::format("\"allowed_origins\": [\n    {}\n  ]",
                                                      json_string(fmt::format("chrome-extension://{}/", kChromeExtensionId)));
    // Doubled braces are literal ones to fmt. `allowed` is a complete member, already in JSON
    // form, so it goes in unquoted.
    return fmt::format("{{\n  {},\n  \"description\": {},\n  \"name\": {},\n  \"path\": {},\n  \"type\": \"stdio\"\n}}",
                       allowed, json_string("Quillmar \u2014 browser extension bridge"), json_string(kHostName),
                       json_string(lossy_text(executable)));
}

std::vector<BrowserStatus> browser_status(const fs::path& home, const fs::path& executable) {
    // Converted just as manifest_json converts it, so that a path that is not UTF-8 still matches
    // its own manifest.
    const std::string exe = lossy_text(executable);
    std::vector<BrowserStatus> out;
    for (const Browser& b : kBrowsers) {
        if (!is_dir(home / b.config_dir)) continue;
        fs::path manifest = manifest_path(home, b);
        // Has to run before the next statement moves `manifest` away.
        const bool installed = names_executable(manifest, exe);
        out.push_back(BrowserStatus{std::string(b.name), std::move(manifest), installed});
    }
    return out;
}

std::expected<std::vector<BrowserStatus>, std::error_code> install_host_manifests(const fs::path& home,
                                                                                   const fs::path& executable) {
    for (const Browser& b : kBrowsers) {
        if (!is_dir(home / b.config_dir)) continue;
        const fs::path manifest = manifest_path(home, b);
        if (const auto ec = core::create_private_folders(manifest.parent_path())) return std::unexpected(ec);
        // Replaced whole through a new file, never written through a link at its name; the browser,
        // which runs as the user, only needs to read it.
        const std::string text = manifest_json(executable, b.firefox);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        if (const auto ec = core::write_file_atomically(manifest, std::span(bytes, text.size()), 0644)) {
            return std::unexpected(ec);
        }
        std::error_code ec;
        // The former manifest goes only once its replacement is in place. A failure to remove it
        // does not fail the install.
        fs::remove(legacy_manifest_path(home, b), ec);
    }
    return browser_status(home, executable);
}

void uninstall_host_manifests(const fs::path& home) {
    for (const Browser& b : kBrowsers) {
        std::error_code ec;
        fs::remove(manifest_path(home, b), ec);
        fs::remove(legacy_manifest_path(home, b), ec);
    }
}

// ENOENT, for example, gives "No such file or directory (os error 2)" on Linux.
std::string os_error_text(const std::error_code& error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

}  // namespace bridge
