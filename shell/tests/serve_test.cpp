/*
 * Resolves addresses against the asset table built into the program and checks the bytes, type,
 * headers and policy that come back. The fixture finds the bundled files by the start and end of
 * their names, and its request helper puts the local origin before each path. Separate tests pin
 * the steps around this: splitting a path into a key, choosing a type, amending the policy, and
 * the generated context that supplies the window's settings.
 */
#include "shell/serve.h"

#include "shell/context.h"
#include "shell/navigation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace shell {
namespace {

// Must stay equal to the configured policy, which the Context test compares with it. It has no
// script-src, so the entry document's hashes need a new directive.
const std::string kPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src ipc: ipc://localhost";

// Leaves the middle of the name open, so the tests do not depend on a bundled file's full name. No
// match gives an empty string.
std::string find_path(const EmbeddedAssetTable& table, std::string_view prefix, std::string_view suffix) {
    const auto it = std::ranges::find_if(table.all(), [&](const AssetEntry& e) {
        return e.path.starts_with(prefix) && e.path.ends_with(suffix);
    });
    return it == table.all().end() ? std::string() : std::string(it->path);
}

class Serve : public ::testing::Test {
protected:
    // Declared first because members are initialised in order and the ones below are looked up in
    // it.
    EmbeddedAssetTable table = embedded_asset_table();
    std::string module = find_path(table, "/assets/index-", ".js");
    std::string event_chunk = find_path(table, "/assets/event-", ".js");
    std::string stylesheet = find_path(table, "/assets/index-", ".css");
    std::string font = find_path(table, "/assets/geist-latin-wght", ".woff2");
    std::vector<std::uint8_t> page = *table.get("/index.html");

    AssetResponse get(std::string_view path) { return resolve_asset(table, kPolicy, std::string(kLocalOrigin) + std::string(path)); }
};

TEST_F(Serve, RequestsFindTheirEntryOrTheEntryDocument) {
    ASSERT_FALSE(module.empty());
    // An empty name would make the substr below throw std::out_of_range.
    ASSERT_FALSE(event_chunk.empty());
    const std::string event_name = event_chunk.substr(std::string("/assets/").size());
    struct Case {
        std::string path;
        std::string served;  // the entry whose bytes come back
        std::string type;
    };
    // Queries and fragments do not take part in the lookup. An encoded slash, a backslash, a dot
    // part and a doubled slash all reach the same chunk. A path that names no entry gets the entry
    // document with status 200, not a 404.
    const Case cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html?demo=en", "/index.html", "text/html"},
        {"/index#top", "/index.html", "text/html"},
        {module, module, "text/javascript"},
        {module + "?v=1", module, "text/javascript"},
        {stylesheet, stylesheet, "text/css"},
        {font, font, "application/font-woff"},
        {"/assets/", "/index.html", "text/html"},
        {"/assets%2F" + event_name, event_chunk, "text/javascript"},
        {"/assets\\" + event_name, event_chunk, "text/javascript"},
        {"/./assets//" + event_name, event_chunk, "text/javascript"},
        {"/assets/../index.html", "/index.html", "text/html"},
        {"/missing.png", "/index.html", "text/html"},
        {"/%ff%fe", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        const auto r = get(c.path);
        EXPECT_EQ(r.status, 200) << c.path;
        EXPECT_EQ(r.body, *table.get(c.served)) << c.path;
        EXPECT_EQ(r.content_type, c.type) << c.path;
        EXPECT_EQ(r.allow_origin, kLocalOrigin) << c.path;
        // Only HTML carries a policy; when it is empty, the window's scheme handler sends no
        // policy header.
        EXPECT_EQ(!r.policy.empty(), c.served.ends_with(".html")) << c.path;
    }
    // An address of another origin names no path of ours.
    EXPECT_EQ(resolve_asset(table, kPolicy, "https://example.com" + module).body, page);
}

TEST_F(Serve, EntryDocumentPolicyAddsTheScriptHashes) {
    const auto r = get("/");
    const auto hashes = table.hashes("/index.html");
    // Built from the table's own hashes in their order, one space before each, so a new interface
    // build needs no edit here.
    std::string expected = kPolicy + "; script-src 'self'";
    for (const auto& h : hashes) expected += " " + h;
    EXPECT_EQ(r.policy, expected);
    EXPECT_EQ(r.policy.find("nonce"), std::string::npos);
}

TEST_F(Serve, ATableWithoutItsEntryDocumentAnswers500) {
    const EmbeddedAssetTable empty({}, {}, {});
    // With no entry document there is nothing to fall back on. The message names the path without
    // its query and outer slashes: /some/where/?x=1 becomes some/where.
    const auto r = resolve_asset(empty, kPolicy, "quillmar://localhost/some/where/?x=1");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), "asset not found: some/where");
}

TEST(TableKey, SplitsOnBothSlashesAndKeepsDotDot) {
    // Empty and single-dot parts drop out, so a/./b//c becomes /a/b/c. A double dot is kept as an
    // ordinary part and never removes the one before it.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"index.html", "/index.html"}, {"/", "/"}, {"", "/"}, {"a/./b//c", "/a/b/c"},
        {"assets\\x.js", "/assets/x.js"}, {"../secret", "/../secret"}, {"a/../b", "/a/../b"},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(table_key(text), key) << text;
}

TEST(MimeType, ByExtensionThenSignature) {
    const std::vector<std::uint8_t> woff2 = {'w', 'O', 'F', '2', 0, 1};
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const std::vector<std::uint8_t> none = {'h', 'i'};
    struct Case {
        std::string_view path;
        // A reference, so the byte vectors above must outlive the table.
        const std::vector<std::uint8_t>& bytes;
        std::string_view type;
    };
    // The same x.bin is image/png with PNG bytes and application/octet-stream without them. A .png
    // whose bytes lack the signature is not called an image: it gets text/html, like a name with
    // no extension.
    const Case cases[] = {
        {"a.CSS", none, "text/css"}, {"a.mjs", none, "text/javascript"}, {"a.json", none, "application/json"},
        {"a.svg", none, "image/svg+xml"}, {"f.woff2", woff2, "application/font-woff"}, {"x.bin", png, "image/png"},
        {"x.bin", none, "application/octet-stream"}, {"x.ico", none, "image/vnd.microsoft.icon"},
        {"noextension", none, "text/html"}, {"x.png", none, "text/html"},
    };
    for (const auto& c : cases) EXPECT_EQ(asset_mime_type(c.path, c.bytes), c.type) << c.path;
}

TEST(PagePolicy, NonceMarkersGetOneFreshNumber) {
    // Not const, because the markers are replaced in the page itself. Two of them show that both
    // scripts share the one number that also enters the policy.
    std::string page = std::string("<script nonce=\"") + std::string(kScriptNonceMarker) + "\"></script><script nonce=\"" +
                       std::string(kScriptNonceMarker) + "\"></script>";
    const std::vector<std::string> hashes = {"'sha256-x'"};
    const auto policy = amend_page_policy("default-src 'self'; script-src 'self'", page, hashes, {});
    std::smatch m;
    // The number is not known beforehand, so it is captured from the policy and then looked for in
    // the page. The nonce goes after the existing source and before the hash.
    ASSERT_TRUE(std::regex_search(policy, m, std::regex("script-src 'self' 'nonce-([0-9]+)' 'sha256-x'$")));
    const std::string nonce = m[1];
    EXPECT_EQ(page, "<script nonce=\"" + nonce + "\"></script><script nonce=\"" + nonce + "\"></script>");

    std::string plain = "<p></p>";
    // No marker and no hash leaves the policy as configured (directives re-joined).
    EXPECT_EQ(amend_page_policy(" default-src  'self' ;img-src data: ", plain, {}, {}), "default-src 'self'; img-src data:");
    // Style hashes complete a new style-src.
    const std::vector<std::string> style = {"'sha256-s'"};
    EXPECT_EQ(amend_page_policy("default-src 'self'", plain, {}, style), "default-src 'self'; style-src 'self' 'sha256-s'");
}

TEST(Context, CarriesTheWindowPolicyAndIdentity) {
    const auto built = build_generated_context(embedded_asset_table());
    ASSERT_TRUE(built) << built.error();
    const ShellConfig& c = built->config;
    ASSERT_EQ(c.windows.size(), 1u);
    const WindowConfig& w = c.windows.front();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Quillmar");
    EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1280, 800, 900, 600));
    EXPECT_FALSE(w.max_width || w.max_height);
    EXPECT_EQ(c.identifier, "app.quillmar");
    EXPECT_EQ(c.version, "0.2.0");
    EXPECT_EQ(c.dev_server_url, "http://localhost:1420/");
    EXPECT_EQ(c.security.content_security_policy, kPolicy);
    EXPECT_EQ(built->package.description, "App Quillmar (desktop e mobile)");
    EXPECT_EQ(built->package.version.minor, 2u);
    ASSERT_TRUE(built->window_icon);
    EXPECT_EQ(built->window_icon->width, kLargeIconSize);
    // Four bytes a pixel, matching the row length with which the window builds its icon.
    EXPECT_EQ(built->window_icon->pixels.size(), std::size_t{kLargeIconSize} * kLargeIconSize * 4);
    // An exact count: bundling one file more or fewer means changing this number.
    EXPECT_EQ(built->assets.all().size(), 17u);
}

TEST(Context, IconSizeBelowOneBecomes32) {
    const auto icon = load_default_window_icon(0);
    ASSERT_TRUE(icon);
    EXPECT_EQ(std::make_pair(icon->width, icon->height), std::make_pair(32, 32));
}

TEST(Context, SemanticVersions) {
    EXPECT_TRUE(parse_semantic_version("0.2.0"));
    // Exactly three numbers without leading zeros are needed; 0.2.0- fails because nothing follows
    // the hyphen.
    for (const auto* bad : {"", "0.2", "0.2.0.1", "01.2.0", "a.b.c", "0.2.0-", "1..0"}) {
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
    }
}

}  // namespace
}  // namespace shell
