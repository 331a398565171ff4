/*
 * Turns a request address into a response from the embedded table. resolve_asset reduces the
 * address to a path, tries it in several forms as a table key and falls back to the entry
 * document. An HTML page then goes through amend_page_policy, which splits the policy into
 * directives, completes them with the page's hashes and nonces, and joins them again. Filling in a
 * nonce rewrites the page, so the body is stored after that step.
 */
#include "shell/serve.h"

#include "core/unicode.h"
#include "shell/navigation.h"

#include <botan/system_rng.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace shell {
namespace {

// -1 marks a character that is no hex digit, which lets percent_decode leave a broken escape as it
// stands.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes once, from left to right: "%2541" gives "%41", not "A". An incomplete or invalid escape
// such as "%4" or "%zz" is copied unchanged.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must be inside the text: in "%41" the last index is 2 and the size 3, so the
        // escape is read.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    // Escapes can produce bytes that are not valid UTF-8, such as "%FF", so the result is put
    // through utf8_lossy.
    return core::utf8_lossy(out);
}

// The size is compared first, so that memcmp never reads past a body shorter than the signature.
bool has_signature(std::span<const std::uint8_t> bytes, std::string_view signature) {
    return bytes.size() >= signature.size() && std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

// One policy directive, such as script-src, with its sources in the order they are written out
// again.
struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

// "default-src 'self'; img-src data:" gives two directives with one source each. Empty pieces, as
// after a closing ";", hold no words and are dropped.
std::vector<Directive> parse_policy(std::string_view policy) {
    std::vector<Directive> out;
    std::size_t start = 0;
    // When the text ends in ";", start equals the size for one last, empty piece; end + 1 then
    // passes the size and ends the loop.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view part = policy.substr(start, end - start);
        std::vector<std::string> words;
        std::size_t pos = 0;
        while (pos < part.size()) {
            while (pos < part.size() && (part[pos] == ' ' || part[pos] == '\t')) ++pos;
            std::size_t word_end = pos;
            while (word_end < part.size() && part[word_end] != ' ' && part[word_end] != '\t') ++word_end;
            if (word_end > pos) words.emplace_back(part.substr(pos, word_end - pos));
            pos = word_end;
        }
        if (!words.empty()) out.push_back({words.front(), {words.begin() + 1, words.end()}});
        start = end + 1;
    }
    return out;
}

// Finds the directive or appends an empty one. The reference points into the vector, so it must
// not be used after another directive is appended.
Directive& directive(std::vector<Directive>& policy, std::string_view name) {
    const auto it = std::ranges::find(policy, name, &Directive::name);
    if (it != policy.end()) return *it;
    return policy.emplace_back(Directive{std::string(name), {}});
}

void add_source(Directive& d, std::string source) {
    if (std::ranges::find(d.sources, source) == d.sources.end()) d.sources.push_back(std::move(source));
}

// Replaces every marker by one fresh number; the number, or nothing when the page has no marker.
std::optional<std::uint64_t> fill_nonce(std::string& page, std::string_view marker) {
    if (page.find(marker) == std::string::npos) return std::nullopt;
    std::uint64_t nonce = 0;
    Botan::system_rng().randomize(reinterpret_cast<std::uint8_t*>(&nonce), sizeof nonce);
    const std::string text = std::to_string(nonce);
    // The search goes on after the inserted number, so each replacement is stepped over and the
    // loop ends.
    for (std::size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + text.size())) {
        page.replace(at, marker.size(), text);
    }
    return nonce;
}

// Completes one directive for one kind of content; `name` and `marker` must belong to the same
// kind.
void amend(std::vector<Directive>& policy, std::string& page, std::string_view marker, std::string_view name,
           std::span<const std::string> hashes) {
    const auto nonce = fill_nonce(page, marker);
    // With nothing to add, the directive is not created: an empty one would take the place of
    // default-src and block that content.
    if (!nonce && hashes.empty()) return;
    Directive& d = directive(policy, name);
    // A directive created here no longer falls back on default-src, so our own files need to be
    // admitted by name.
    add_source(d, "'self'");
    if (nonce) add_source(d, fmt::format("'nonce-{}'", *nonce));
    for (const auto& h : hashes) add_source(d, h);
}

}  // namespace

// "a//./b\c" becomes "/a/b/c"; an empty text or "." becomes "/".
std::string table_key(std::string_view text) {
    std::string key;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find_first_of("/\\", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(pos, end - pos);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        pos = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::string asset_mime_type(std::string_view path, std::span<const std::uint8_t> bytes) {
    const auto dot = path.rfind('.');
    // Without a dot the whole path is taken as the extension, which normally matches nothing and
    // leaves the choice to the signatures.
    const std::string ext = core::ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> by_extension{{
        {"css", "text/css"}, {"less", "text/css"}, {"sass", "text/css"}, {"styl", "text/css"},
        {"csv", "text/csv"}, {"html", "text/html"}, {"js", "text/javascript"}, {"mjs", "text/javascript"},
        {"json", "application/json"}, {"jsonld", "application/ld+json"}, {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    }};
    for (const auto& [e, type] : by_extension) {
        if (e == ext) return std::string(type);
    }
    // With the length spelt out: signatures may hold NUL bytes.
    using namespace std::string_view_literals;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> by_signature{{
        {"wOF2"sv, "application/font-woff"}, {"wOFF"sv, "application/font-woff"}, {"\x89PNG\r\n\x1a\n"sv, "image/png"},
        {"\xff\xd8\xff"sv, "image/jpeg"}, {"GIF8"sv, "image/gif"}, {"%PDF-"sv, "application/pdf"},
        {"\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    }};
    for (const auto& [signature, type] : by_signature) {
        if (has_signature(bytes, signature)) return std::string(type);
    }
    // These extensions are looked at after the signatures, so a ".bin" that begins with the PNG
    // signature is served as image/png.
    if (ext == "bin") return "application/octet-stream";
    if (ext == "ico") return "image/vnd.microsoft.icon";
    if (ext == "mp4") return "video/mp4";
    if (ext == "rtf") return "application/rtf";
    return "text/html";
}

std::string amend_page_policy(std::string_view policy, std::string& page, std::span<const std::string> script_hashes,
                              std::span<const std::string> style_hashes) {
    auto directives = parse_policy(policy);
    amend(directives, page, kScriptNonceMarker, "script-src", script_hashes);
    amend(directives, page, kStyleNonceMarker, "style-src", style_hashes);
    std::string out;
    for (const auto& d : directives) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) out += ' ' + s;
    }
    return out;
}

AssetResponse resolve_asset(const EmbeddedAssetTable& table, std::string_view policy, std::string_view url) {
    // The query and fragment are cut before decoding, so an escaped "%3F" stays part of the path.
    // Without either, find_first_of gives npos and the whole address is kept.
    std::string_view address = url.substr(0, url.find_first_of("?#"));
    std::string_view raw_path = address.starts_with(kLocalOrigin) ? address.substr(kLocalOrigin.size()) : "";
    // "/" becomes empty here and so asks for index.html below.
    if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
    std::string path = percent_decode(raw_path);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }

    AssetResponse response;
    response.allow_origin = std::string(kLocalOrigin);
    std::string key;
    std::optional<std::vector<std::uint8_t>> bytes;
    // "about" is tried as /about, /about.html and /about/index.html, then /index.html; the first
    // hit wins and leaves its key in `key`.
    for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
        key = table_key(candidate);
        if ((bytes = table.get(key))) break;
    }
    if (!bytes) {
        response.status = 500;
        response.content_type = "text/plain";
        const std::string text = "asset not found: " + path;
        response.body.assign(text.begin(), text.end());
        return response;
    }
    // The key that was found decides, not the requested path: "about" may have been answered by
    // /about.html, which needs a policy too.
    if (key.ends_with(".html")) {
        std::string page = core::utf8_lossy({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
        // The table carries script hashes only.
        response.policy = amend_page_policy(policy, page, table.hashes(key), {});
        bytes->assign(page.begin(), page.end());
    }
    // The type comes from the requested path: "about" has no known extension, so an HTML body
    // without a known signature falls through to text/html.
    response.content_type = asset_mime_type(path, *bytes);
    response.body = std::move(*bytes);
    return response;
}

}  // namespace shell
