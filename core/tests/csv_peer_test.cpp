// A CSV file exported by keepassxc-cli imports with every entry intact.
#include "core/csv.h"
#include "core/csv_import.h"
#include "core/vault_file.h"
#include "core/otp.h"
#include "kdbx/tree.h"
#include "peer_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <map>
#include <string>

namespace core {
namespace {

// One entry as it goes into the source database, and as it is expected back from both our vault
// and the second export.
struct Source {
    std::string group;  // path below the root, "" for the root
    std::string title, username, password, url, notes, otp;
};

// Escapes in a single pass, so the "&" of an entity just written is not escaped again. Line breaks
// and UTF-8 bytes pass through unchanged.
std::string xml_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// The UUID is 24 Base64 characters, 20 + 1 + 3, which stand for 16 bytes. n must stay within 0 to
// 25 so that the varying character is a capital letter.
std::string entry_xml(const Source& s, int n) {
    auto field = [](const char* key, const std::string& value) {
        return "<String><Key>" + std::string(key) + "</Key><Value>" + xml_escape(value) + "</Value></String>";
    };
    std::string xml = "<Entry><UUID>AAAAAAAAAAAAAAAAAAAA" + std::string(1, static_cast<char>('A' + n)) + "A==</UUID>";
    xml += field("Title", s.title) + field("UserName", s.username) + field("Password", s.password) +
           field("URL", s.url) + field("Notes", s.notes);
    // An entry without a code gets no otp element at all, matching the later check that the
    // imported entry has no such field.
    if (!s.otp.empty()) xml += field("otp", s.otp);
    return xml + "</Entry>";
}

TEST(CsvPeer, KeepassxcExportImportsIntact) {
    if (!peer::on_path("keepassxc-cli")) GTEST_SKIP() << "keepassxc-cli is not installed";
    // The rows cover what a CSV round trip can spoil: commas, quotes, leading blanks, an empty
    // line inside notes, letters beyond ASCII, nested groups and a missing title.
    const std::vector<Source> sources = {
        {"", "Bank", "alice", "s3cr3t", "https://bank.example", "", ""},
        {"Mail", "Web, \"quoted\"", " bob", "  lead,comma\"quote", "mail.example/login", "line1\nline2\n\nline3", ""},
        {"Mail/Deep", "Ação é ü €", "carol@example.com", "pässwörd", "", "ümlaut notes", ""},
        {"Mail/Deep", "Codes", "dave", "x", "", "", "otpauth://totp/Codes:dave?secret=JBFHX9CSUMMI2IFV&period=30&digits=6"},
        {"Work", "", "", "", "", "only notes here", ""},
    };
    std::map<std::string, std::vector<int>> by_group;
    for (int i = 0; i < static_cast<int>(sources.size()); ++i) by_group[sources[i].group].push_back(i);
    int groups = 0;
    // Writes the entries of one group and then calls itself for each direct child. A path that
    // holds only subgroups gets an empty list from by_group, so it still becomes a group.
    std::function<std::string(const std::string&)> group_xml = [&](const std::string& path) {
        std::string xml;
        for (int i : by_group[path]) xml += entry_xml(sources[i], i);
        std::set<std::string> children;
        for (const auto& [p, _] : by_group) {
            const std::string prefix = path.empty() ? "" : path + "/";
            // Cuts the next path part after the prefix. At the root "Mail/Deep" gives "Mail";
            // below "Mail" the prefix is 5 long, no further slash is found, and the rest, "Deep",
            // is taken. The set merges the "Mail" that comes from several paths.
            if (p.size() > prefix.size() && p.starts_with(prefix)) children.insert(p.substr(prefix.size(), p.find('/', prefix.size()) - prefix.size()));
        }
        for (const auto& child : children) {
            const std::string full = path.empty() ? child : path + "/" + child;
            // The B ahead of the counter keeps group UUIDs apart from the entry UUIDs, which have
            // an A in that place.
            xml += "<Group><UUID>AAAAAAAAAAAAAAAAAAAB" + std::string(1, static_cast<char>('A' + groups++)) +
                   "A==</UUID><Name>" + child + "</Name>" + group_xml(full) + "</Group>";
        }
        return xml;
    };
    test_support::TempDir dir;
    std::filesystem::path database;
    ASSERT_TRUE(peer::keepassxc_import(dir, group_xml(""), database));
    const auto csv = test_support::run_program({"keepassxc-cli", "export", "-q", "-f", "csv", database.string()}, "pw\n");
    ASSERT_EQ(csv.status, 0);

    Vault vault = vault_create_new("Ours", KdfParams{1 << 20, 1, 1});
    auto result = import_csv(vault, std::span(reinterpret_cast<const std::uint8_t*>(csv.out.data()), csv.out.size()), "KeePassXC");
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_EQ(result->source, CsvSource::KeePassXc);
    EXPECT_EQ(result->entries, sources.size());

    // The export names the root group "Root": the import rebuilds it below the import group.
    std::map<std::string, std::pair<std::string, const kdbx::Entry*>> imported;  // by notes+title
    // Indexes entries by title and username together. The pointers lead into vault.db, so its
    // groups and entries must not change while the map is in use.
    std::function<void(const kdbx::Group&, const std::string&)> walk = [&](const kdbx::Group& g, const std::string& path) {
        for (const auto& e : g.entries) imported[std::string(e.get("Title")) + "|" + std::string(e.get("UserName"))] = {path, &e};
        for (const auto& child : g.groups) walk(child, path.empty() ? child.name : path + "/" + child.name);
    };
    // The path starts empty, so the import group's own name is not part of it and paths begin with
    // "Root".
    walk(*kdbx::find_group(vault.db.root, result->group), "");
    for (const auto& s : sources) {
        // Expected changes: an empty title becomes "Untitled" and " bob" loses its blank, while
        // the password below must keep its two leading blanks.
        const std::string title = s.title.empty() ? "Untitled" : s.title;
        const std::string username = s.username.starts_with(' ') ? s.username.substr(1) : s.username;
        const auto it = imported.find(title + "|" + username);
        ASSERT_NE(it, imported.end()) << title;
        const kdbx::Entry& e = *it->second.second;
        EXPECT_EQ(it->second.first, s.group.empty() ? "Root" : "Root/" + s.group) << title;
        EXPECT_EQ(e.get("Password"), s.password) << title;
        EXPECT_EQ(e.get("URL"), s.url) << title;
        EXPECT_EQ(e.get("Notes"), s.notes) << title;
        if (s.otp.empty()) {
            EXPECT_EQ(e.field("otp"), nullptr) << title;
        } else {
            ASSERT_NE(e.field("otp"), nullptr) << title;
            kdbx::Entry original;
            original.set("otp", s.otp, true);
            // Codes at one fixed time are compared, not the URLs, so a URL that is spelled
            // differently after the export still passes if it gives the same code.
            EXPECT_EQ(entry_code_at(e, 1234567890)->code, entry_code_at(original, 1234567890)->code);
        }
        // Icon, Last Modified and Created are metadata, not custom fields.
        EXPECT_EQ(e.strings.size(), s.otp.empty() ? 5u : 6u) << title;
    }

    // Saved by us, the imported entries read back the same in keepassxc-cli.
    const auto ours = dir.path / "ours.kdbx";
    ASSERT_TRUE(vault_save_to_path(vault.db, ours, credentials_from_password("pw")));
    const auto again = test_support::run_program({"keepassxc-cli", "export", "-q", "-f", "csv", ours.string()}, "pw\n");
    ASSERT_EQ(again.status, 0);
    auto rows = csv_read(again.out);
    ASSERT_TRUE(rows);
    // One row more than the entries, for the header, which the loop below skips by starting at 1.
    ASSERT_EQ(rows->size(), sources.size() + 1);
    std::map<std::string, std::vector<std::string>> by_key;  // title|username -> row
    for (std::size_t r = 1; r < rows->size(); ++r) {
        std::vector<std::string> row;
        for (const auto& cell : (*rows)[r]) row.emplace_back(cell.view());
        by_key[row[1] + "|" + row[2]] = row;
    }
    for (const auto& s : sources) {
        const std::string title = s.title.empty() ? "Untitled" : s.title;
        const std::string username = s.username.starts_with(' ') ? s.username.substr(1) : s.username;
        // operator[] makes an empty row for a missing key; the size check that follows stops the
        // test before any cell of it is read.
        const auto& row = by_key[title + "|" + username];
        ASSERT_EQ(row.size(), 10u) << title;
        // The path now has our database name, the import group and the exported root in front of
        // the original group.
        EXPECT_EQ(row[0], s.group.empty() ? "Ours/KeePassXC/Root" : "Ours/KeePassXC/Root/" + s.group) << title;
        EXPECT_EQ(row[3], s.password) << title;
        EXPECT_EQ(row[4], s.url) << title;
        EXPECT_EQ(row[5], s.notes) << title;
        EXPECT_EQ(row[6].empty(), s.otp.empty()) << title;
    }
}

}  // namespace
}  // namespace core
