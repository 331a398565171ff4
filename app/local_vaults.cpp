/*
 * Lists, names and imports vault files in one local folder. Each of these tasks has an entry point
 * that settles the folder first, creating it if needed, and passes it to a variant that takes the
 * folder as an argument, so even a listing can create it. New names go through one search for a
 * free name, and an import copies its source there unless the source already lies in the folder.
 * Nothing is cached between calls.
 */
#include "app/local_vaults.h"

#include "app/user_documents.h"
#include "core/curl_url_api.h"
#include "core/errors.h"
#include "core/folders.h"
#include "core/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace app {
namespace fs = std::filesystem;

namespace {

// The extension after the last dot, when the name has a dot that is not its first character.
std::optional<std::string> extension_of(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

bool is_vault_name(const std::string& name) {
    const auto ext = extension_of(name);
    if (!ext || ext->size() != 4) return false;
    std::string lower = *ext;
    for (auto& c : lower) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    return lower == "kdbx";
}

// A file URL on this computer (no host, or "localhost") as a local path.
std::optional<fs::path> file_url_path(const std::string& src) {
    const core::CurlUrlApi* curl = core::curl_url_api();
    if (!curl) return std::nullopt;
    CURLU* url = curl->url();
    if (!url) return std::nullopt;
    std::optional<fs::path> out;
    if (curl->set(url, CURLUPART_URL, src.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        // All three start as null because a failed or skipped `get` leaves its pointer unset, yet
        // each is freed below.
        char* scheme = nullptr;
        char* host = nullptr;
        char* path = nullptr;
        if (curl->get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
            core::equals_ignore_ascii_case(scheme, "file")) {
            const bool has_host = curl->get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host;
            const bool local = !has_host || std::string_view(host) == "localhost";
            if (local && curl->get(url, CURLUPART_PATH, &path, CURLU_URLDECODE) == CURLUE_OK)
                out = fs::path(path);
        }
        curl->free(scheme);
        curl->free(host);
        curl->free(path);
    }
    curl->cleanup(url);
    return out;
}

// Schemes are compared without regard to ASCII case.
bool is_url_with_scheme(const std::string& src, std::string_view scheme) {
    // The length test comes first to keep the index in range, and it demands something after the
    // colon: "file:" alone is refused.
    return src.size() > scheme.size() + 1 && src[scheme.size()] == ':' &&
           core::starts_with_ignore_ascii_case(src, scheme);
}

}  // namespace

std::string path_to_text(const fs::path& path) { return core::utf8_lossy(path.native()); }

// A trailing slash yields an empty part, so "/a/b/" and "/a/./b" compare equal. Only the text is
// compared: ".." and symbolic links are not resolved.
bool same_components(const fs::path& a, const fs::path& b) {
    auto parts = [](const fs::path& p) {
        std::vector<fs::path> out;
        for (const auto& part : p)
            if (!part.empty() && part != ".") out.push_back(part);
        return out;
    };
    return parts(a) == parts(b);
}

TextResult<fs::path> local_vaults_dir() {
    fs::path dir;
    if (auto docs = user_documents_dir()) {
        dir = std::move(*docs);
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        dir = fs::path(home) / "Documents";
    } else {
        return std::unexpected(std::string("unknown path"));
    }
    if (const auto ec = core::create_private_folders(dir)) return std::unexpected(ec.message());
    return dir;
}

// Tries the plain name first, then puts a number before the last dot: "a.b.kdbx", "a.b 2.kdbx",
// "a.b 3.kdbx". The name is found free but not reserved.
fs::path unique_path(const fs::path& dir, const std::string& name) {
    fs::path candidate = dir / name;
    std::string stem = name;
    std::string ext;
    if (const auto dot = name.rfind('.'); dot != std::string::npos) {
        stem = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
    for (unsigned counter = 2;; ++counter) {
        std::error_code ec;
        // Links are not followed, so a dangling link still counts as a taken name.
        const auto status = fs::symlink_status(candidate, ec);
        if (ec || !fs::exists(status)) return candidate;
        candidate = dir / (ext.empty() ? fmt::format("{} {}", stem, counter)
                                       : fmt::format("{} {}.{}", stem, counter, ext));
    }
}

TextResult<std::vector<std::string>> local_vaults_in(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::unexpected(ec.message());
    std::vector<std::string> out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (is_vault_name(it->path().filename().native())) out.push_back(path_to_text(it->path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string local_path_in(const fs::path& dir, std::string name) {
    // Without separators the name stays one component, and an absolute name cannot replace `dir`
    // when the two are joined: "a/b:c.kdbx" becomes "abc.kdbx".
    std::erase_if(name, [](char c) { return c == '/' || c == ':' || c == '\\'; });
    return path_to_text(unique_path(dir, name));
}

TextResult<std::string> local_import_into(const fs::path& dir, const std::string& src) {
    fs::path source = src;
    if (is_url_with_scheme(src, "file"))
        if (auto local = file_url_path(src)) source = *local;

    // "/a/b.kdbx/" has an empty file name as a path, so trailing slashes go before the name is
    // taken.
    std::string text = source.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const fs::path trimmed(text);
    std::string name = trimmed.filename().native();
    if (name.empty() || name == "." || name == ".." || text == "/") name = "Quillmar.kdbx";
    else name = path_to_text(name);

    // Must come before the copy, or importing "x.kdbx" from the folder itself would leave "x
    // 2.kdbx" beside it.
    if (trimmed.has_parent_path() && same_components(trimmed.parent_path(), dir)) return path_to_text(source);

    const fs::path dest = unique_path(dir, name);
    auto copy_failed = [](const std::string& why) {
        return std::unexpected(core::tr(core::texts::could_not_copy_file, why));
    };
    std::error_code ec;
    // `status` follows links, so a link to a regular file passes and its target's content is
    // copied.
    const auto status = fs::status(source, ec);
    if (ec) return copy_failed(ec.message());
    // Only regular files are copied: a device or a pipe would never end.
    if (!fs::is_regular_file(status)) return copy_failed(core::tr(core::texts::not_regular_file));
    // `none` makes an existing target an error, so a file that appeared since the search for a
    // free name is not overwritten.
    if (!fs::copy_file(source, dest, fs::copy_options::none, ec) || ec)
        return copy_failed(ec ? ec.message() : std::string("copy failed"));
    return path_to_text(dest);
}

TextResult<std::vector<std::string>> local_vaults() {
    auto dir = local_vaults_dir();
    if (!dir) return std::unexpected(dir.error());
    return local_vaults_in(*dir);
}

TextResult<std::string> local_path(const std::string& name) {
    auto dir = local_vaults_dir();
    if (!dir) return std::unexpected(dir.error());
    return local_path_in(*dir, name);
}

TextResult<std::string> local_import(const std::string& src) {
    auto dir = local_vaults_dir();
    if (!dir) return std::unexpected(dir.error());
    return local_import_into(*dir, src);
}

}  // namespace app
