/*
 * Splits a URL into its parts with libcurl's URL API and decodes form-encoded query strings by
 * hand. parse_url hands the query out still encoded. parse_query cuts such a string at "&" and "="
 * and only then passes each piece to form_decode, so an encoded "&" (%26) inside a value does not
 * split it. Query values pass through plain strings on their way into a SecureString, and those
 * strings are scrubbed once copied.
 */
#include "core/url.h"

#include "core/curl_url_api.h"
#include "core/unicode.h"

#include <botan/mem_ops.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <mutex>

namespace core {
namespace {

// Carries the API table because curl's cleanup function is reached through it; the table must
// outlive the handle.
struct UrlDeleter {
    const CurlUrlApi* curl;
    void operator()(CURLU* url) const { curl->cleanup(url); }
};

// A part of the URL, or none when curl has no such part. curl's copy is wiped before it is
// freed, as the query may hold a secret.
std::optional<std::string> url_part(const CurlUrlApi& curl, CURLU* url, CURLUPart part) {
    // Flags of 0 ask curl for no decoding, so a query of a=%26 comes back with its percent
    // sequence intact.
    char* text = nullptr;
    if (curl.get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string out(text);
    Botan::secure_scrub_memory(text, std::strlen(text));
    curl.free(text);
    return out;
}

// The value 0 to 15 of a hex digit in either case, or -1; form_decode tests for -1 before it does
// arithmetic with the result.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view text) {
    // curl's IDN conversion needs a UTF-8 character type; the program does not otherwise use
    // the C locale.
    static std::once_flag locale_once;
    std::call_once(locale_once, [] { std::setlocale(LC_ALL, "C.UTF-8"); });

    // curl reads a C string and would stop at the NUL, parsing only the text before it.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    const CurlUrlApi* curl = curl_url_api();
    if (!curl) return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> url(curl->url(), UrlDeleter{curl});
    if (!url) return std::nullopt;
    // A string_view need not end in a NUL, which curl->set relies on.
    const std::string owned(text);
    const CURLUcode rc = curl->set(url.get(), CURLUPART_URL, owned.c_str(),
                                      CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
    if (rc != CURLUE_OK) return std::nullopt;
    ParsedUrl parsed;
    parsed.scheme = ascii_lower(url_part(*curl, url.get(), CURLUPART_SCHEME).value_or(""));
    parsed.host = url_part(*curl, url.get(), CURLUPART_HOST);
    // An empty host is turned into none, so callers have one case to test instead of two.
    if (parsed.host && parsed.host->empty()) parsed.host.reset();
    parsed.path = url_part(*curl, url.get(), CURLUPART_PATH).value_or("");
    if (auto query = url_part(*curl, url.get(), CURLUPART_QUERY)) {
        parsed.query = kdbx::SecureString(*query);
        Botan::secure_scrub_memory(query->data(), query->size());
    }
    return parsed;
}

std::string form_decode(std::string_view text) {
    std::string bytes;
    // Decoding never lengthens the text, so this one allocation suffices and no outgrown buffer is
    // freed with decoded bytes in it.
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. A "%" without two hex digits after it is
            // kept as it is, so "100%" stays unchanged.
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    // Checked only once all bytes are joined, as one character may span several sequences: %C3%A9
    // is a single é.
    std::string out = utf8_lossy(bytes);
    Botan::secure_scrub_memory(bytes.data(), bytes.size());
    return out;
}

std::vector<QueryParam> parse_query(std::string_view query) {
    std::vector<QueryParam> params;
    std::size_t start = 0;
    // After the last piece start is size + 1, which ends the loop. For "a=1&" the second round
    // starts at 4, finds an empty pair and skips it.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string_view::npos) end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        if (!pair.empty()) {
            // Only the first "=" separates: "k=a=b" is k with the value "a=b". Without one the
            // whole pair is the name and the value is empty.
            const std::size_t eq = pair.find('=');
            QueryParam param;
            param.name = form_decode(pair.substr(0, eq));
            std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
            param.value = kdbx::SecureString(value);
            Botan::secure_scrub_memory(value.data(), value.size());
            params.push_back(std::move(param));
        }
        start = end + 1;
    }
    return params;
}

}  // namespace core
