// Answers the web view's requests on our scheme from the embedded asset table.
#pragma once

#include "shell/assets.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct AssetResponse {
    int status = 200;
    std::string content_type;
    std::string allow_origin;  // Access-Control-Allow-Origin
    std::string policy;  // Content-Security-Policy; empty for anything but an HTML page
    std::vector<std::uint8_t> body;
};

// The text as a table key: components split at "/" and "\", empty and "." ones dropped,
// joined with "/" after a leading "/". ".." stays as it is, so it never names an entry.
std::string table_key(std::string_view text);

// The content type by extension, then by the content's signature.
std::string asset_mime_type(std::string_view path, std::span<const std::uint8_t> bytes);

// The policy with "script-src" and "style-src" completed by the page's hashes and, when the page
// carries a nonce marker, a fresh nonce that also replaces the marker in `page`.
std::string amend_page_policy(std::string_view policy, std::string& page, std::span<const std::string> script_hashes,
                              std::span<const std::string> style_hashes);

// The answer to one request address. Paths that are in the table in no form get the entry
// document; only a table without it gives status 500.
AssetResponse resolve_asset(const EmbeddedAssetTable& table, std::string_view policy, std::string_view url);

// Texts in the page that a page would use to ask for nonces.
inline constexpr std::string_view kScriptNonceMarker = "__QUILLMAR_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNonceMarker = "__QUILLMAR_STYLE_NONCE__";

}  // namespace shell
