/*
 * Tests the CSV reader by itself, then the import that builds on it. The reader tests compare
 * whole records, and for bad input the kind of problem with its record and byte. The import tests
 * feed CSV text to a new in-memory vault through import_text, then walk the group whose id the
 * result carries to see which entries and folders were made. The language flag is shared by the
 * whole process, so the tests that switch it to Portuguese hold a LanguageGuard.
 */
#include "core/csv.h"
#include "core/csv_import.h"
#include "core/errors.h"
#include "core/entries.h"
#include "core/otp.h"
#include "kdbx/tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core {
namespace {

// Puts the language back to English on any way out of a test, including the early return of a
// failed ASSERT, so that later tests see English messages. It sets a fixed value and does not
// remember the former one.
struct LanguageGuard {
    ~LanguageGuard() { set_language_flag(false); }
};

using Rows = std::vector<std::vector<std::string>>;

// Copies the cells into ordinary strings, so that one EXPECT_EQ can compare all records with a
// table and print the difference.
Rows plain(const std::vector<CsvRecord>& records) {
    Rows rows;
    for (const auto& r : records) {
        rows.emplace_back();
        for (const auto& c : r) rows.back().emplace_back(c.view());
    }
    return rows;
}

TEST(CsvReader, Records) {
    struct Case {
        std::string text;
        Rows rows;
    };
    // The cases fix these rules: CRLF, CR and LF each end a record, and the last record needs no
    // line end. Blank lines make no record, but a quoted empty field does. Records may differ in
    // length. A quote counts as quoting only at the start of a field, so ab"c keeps it as text,
    // and a doubled quote inside a quoted field stands for one.
    const Case cases[] = {
        {"a,b\r\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"a,b\rc,d", {{"a", "b"}, {"c", "d"}}},
        {"\"x, \"\"y\"\"\nz\",w\n", {{"x, \"y\"\nz", "w"}}},
        {"a,b,c\n1\n1,2,3,4\n", {{"a", "b", "c"}, {"1"}, {"1", "2", "3", "4"}}},
        {"a\n\n\r\n\rb\n", {{"a"}, {"b"}}},
        {"a,\n,\n", {{"a", ""}, {"", ""}}},
        {"\"\"\n", {{""}}},
        {"ab\"c,d\n", {{"ab\"c", "d"}}},
        {"\xC3\xA9t\xC3\xA9,\xE2\x82\xAC", {{"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto read = csv_read(c.text);
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(plain(*read), c.rows) << c.text;
    }
}

TEST(CsvReader, ProblemsGivePlaceNotText) {
    LanguageGuard guard;
    struct Case {
        std::string text;
        CsvProblem problem;
        std::size_t record, byte;
    };
    // Bytes count from 0 and records from 1, the header included. In the first case the header
    // takes bytes 0 to 5, the quoted field 6 to 13, and the stray x is byte 14. An unterminated
    // quote is reported at its opening quote, byte 9 in the second case. The blank line in the
    // third adds a byte but no record. In the last case the open quote is reported, not the bad
    // byte after it.
    const Case cases[] = {
        {"h1,h2\n\"secret\"x,y\n", CsvProblem::TextAfterQuote, 2, 14},
        {"h1,h2\nok,\"secret\n", CsvProblem::UnterminatedQuote, 2, 9},
        {"h1,h2\n\nok,se\xFFret\n", CsvProblem::NotUtf8, 2, 12},
        {"\xC3", CsvProblem::NotUtf8, 1, 0},
        {"a\n\"unclosed \xFF", CsvProblem::UnterminatedQuote, 2, 2},
    };
    for (const auto& c : cases) {
        auto read = csv_read(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().problem, c.problem) << c.text;
        EXPECT_EQ(read.error().record, c.record) << c.text;
        EXPECT_EQ(read.error().byte, c.byte) << c.text;
        // A cell may hold a password, so the message gives only the place and never quotes the
        // text.
        EXPECT_EQ(csv_error_text(read.error()).find("secret"), std::string::npos);
    }
    EXPECT_EQ(csv_error_text(CsvError{CsvProblem::TextAfterQuote, 2, 14}),
              "text follows the closing quote of a field (record 2, byte 14)");
    set_language_flag(true);
    EXPECT_EQ(csv_error_text(CsvError{CsvProblem::NotUtf8, 3, 7}), "o texto não é UTF-8 (registo 3, byte 7)");
}

// --- import -----------------------------------------------------------------------------------

Vault new_vault() { return Vault{kdbx::Database::fresh({}), std::nullopt, {}}; }

// The importer takes raw bytes, not text, because a file may not be valid UTF-8; this helper makes
// that view of a literal.
CoreResult<CsvImportResult> import_text(Vault& vault, std::string_view text, std::string_view group = "Imported") {
    return import_csv(vault, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), group);
}

// Points into the vault it was collected from, so it is valid only while that vault lives and its
// groups and entries stay unchanged.
struct Imported {
    std::string path;  // group names below the import group, joined by "/"
    const kdbx::Entry* entry;
};

// Lists the entries of a group before those of its subgroups. The id must come from a successful
// import into this same vault, since the group found is used without a null check.
std::vector<Imported> imported_entries(const Vault& vault, const kdbx::Uuid& group) {
    std::vector<Imported> out;
    const kdbx::Group* top = kdbx::find_group(vault.db.root, group);
    std::function<void(const kdbx::Group&, const std::string&)> walk = [&](const kdbx::Group& g, const std::string& path) {
        for (const auto& e : g.entries) out.push_back(Imported{path, &e});
        for (const auto& child : g.groups) walk(child, path.empty() ? child.name : path + "/" + child.name);
    };
    walk(*top, "");
    return out;
}

// Gives the first match, or null when there is none; tests also use the null to show that a row
// was skipped.
const kdbx::Entry* by_title(const std::vector<Imported>& entries, std::string_view title) {
    for (const auto& e : entries) {
        if (e.entry->get("Title") == title) return e.entry;
    }
    return nullptr;
}

TEST(CsvImport, SourcesByTheirExactHeaders) {
    struct Case {
        std::string name;
        std::string text;
        CsvSource source;
        std::size_t entries;
    };
    // Each sample has the header row of one exporter, and Generic has names that fit none of them.
    // Bitwarden has four rows but two entries, as the card and identity rows are skipped.
    const Case cases[] = {
        {"bitwarden",
         "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
         "Work,1,login,Mail,,\"pin: 1\",0,https://mail.example.com,alice,pw1,JBFHX9CSUMMI2IFV\n"
         ",,card,Visa,,,,,,,\n"
         ",,identity,Me,,,,,,,\n"
         ",,note,Wifi,router is in the hall,,0,,,,\n",
         CsvSource::Bitwarden, 2},
        {"1password", "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n"
                      "Mail,https://mail.example.com,alice,pw1,otpauth://totp/Mail?secret=JBSWY3DP,false,false,a;b,\n",
         CsvSource::OnePassword, 1},
        {"chrome", "name,url,username,password,note\nmail.example.com,https://mail.example.com/,alice,pw1,\n",
         CsvSource::Chrome, 1},
        {"firefox",
         "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
         "\"timeLastUsed\",\"timePasswordChanged\"\n"
         "\"https://mail.example.com\",\"alice\",\"pw1\",,\"https://mail.example.com\",\"{0a}\",\"1\",\"2\",\"3\"\n",
         CsvSource::Firefox, 1},
        {"keepassxc",
         "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\",\"Created\"\n"
         "\"Root/Mail\",\"Mail\",\"alice\",\"pw1\",\"https://mail.example.com\",\"\",\"\",\"0\",\"2024-01-01T00:00:00Z\","
         "\"2024-01-01T00:00:00Z\"\n",
         CsvSource::KeePassXc, 1},
        {"lastpass", "url,username,password,totp,extra,name,grouping,fav\n"
                     "https://mail.example.com,alice,pw1,,,Mail,Work\\Mail,0\n",
         CsvSource::LastPass, 1},
        {"generic", "Account,Login,Password,Website,PIN\nMail,alice,pw1,https://mail.example.com,1234\n",
         CsvSource::Generic, 1},
    };
    for (const auto& c : cases) {
        Vault vault = new_vault();
        auto result = import_text(vault, c.text);
        ASSERT_TRUE(result) << c.name << ": " << result.error().detail;
        EXPECT_EQ(result->source, c.source) << c.name;
        EXPECT_EQ(result->entries, c.entries) << c.name;
        EXPECT_EQ(result->attachments, 0u);
        const auto entries = imported_entries(vault, result->group);
        ASSERT_EQ(entries.size(), c.entries) << c.name;
        // The Chrome sample has the host in its name column, and Firefox has no name column, so
        // its title is made from the URL. The others carry the title "Mail".
        const kdbx::Entry* mail = c.name == "chrome" || c.name == "firefox" ? by_title(entries, "mail.example.com") : by_title(entries, "Mail");
        ASSERT_NE(mail, nullptr) << c.name;
        EXPECT_EQ(mail->get("UserName"), "alice") << c.name;
        EXPECT_EQ(mail->get("Password"), "pw1") << c.name;
        EXPECT_TRUE(mail->get("URL").starts_with("https://mail.example.com")) << c.name;
    }
    EXPECT_EQ(csv_source_name(CsvSource::KeePassXc), "KeePassXc");
    EXPECT_EQ(csv_source_name(CsvSource::OnePassword), "OnePassword");
}

TEST(CsvImport, SourceRules) {
    using H = std::vector<std::string>;
    struct Case {
        H headers;
        CsvSource source;
    };
    // Chrome's columns are common words, so the width matters too: its five names with one extra
    // column still count as Chrome, but with two extra they are Generic. Elsewhere a few telling
    // names are enough, and "httprealm" alone means Firefox. Where names of two sources meet, the
    // table fixes the winner: "grouping" and "extra" beat "login_uri", and "login_uri" beats
    // "otpauth".
    const Case cases[] = {
        {{"name", "url", "username", "password", "note"}, CsvSource::Chrome},
        {{"name", "url", "username", "password", "note", "extra"}, CsvSource::Chrome},
        {{"name", "url", "username", "password", "note", "extra", "x"}, CsvSource::Generic},
        {{"name", "url", "username"}, CsvSource::Generic},
        {{"title", "favorite", "archived", "password"}, CsvSource::OnePassword},
        {{"grouping", "extra", "login_uri"}, CsvSource::LastPass},
        {{"login_uri", "login_password", "otpauth"}, CsvSource::Bitwarden},
        {{"httprealm"}, CsvSource::Firefox},
        {{"group", "title", "totp"}, CsvSource::KeePassXc},
        {{}, CsvSource::Generic},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_detect_source(c.headers), c.source);
}

TEST(CsvImport, BitwardenRowsAndColumns) {
    Vault vault = new_vault();
    // The header starts with a byte-order mark and has blanks around "folder"; both must go before
    // names are compared. The secret is in lower case with blanks to show how it is tidied.
    auto result = import_text(vault,
        "\xEF\xBB\xBF folder ,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
        "Work,1,login,Mail,,pin: 1,0,https://mail.example.com,alice,pw1,jbsw y3dp ehpk 3pxp\n"
        ",,card,Visa,,,,,,,\n");
    ASSERT_TRUE(result);
    // Counts the folders made below the import group, not that group itself. The skipped card row
    // adds none.
    EXPECT_EQ(result->groups, 1u);
    const auto entries = imported_entries(vault, result->group);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path, "Work");  // the byte-order mark did not hide "folder"
    const kdbx::Entry& e = *entries[0].entry;
    // A bare secret is upper-cased, freed of blanks and wrapped in a URL, with the entry title as
    // its label.
    EXPECT_EQ(e.get("otp"), "otpauth://totp/Mail?secret=JBFHX9CSUMMI2IFV&digits=6&period=30");
    EXPECT_TRUE(e.field("otp")->protect);
    EXPECT_TRUE(e.field("Password")->protect);
    // These three columns hold values in the row, so their absence shows that they are dropped on
    // purpose and not just because they were empty.
    for (const auto& f : e.strings) {
        EXPECT_NE(f.key, "fields");
        EXPECT_NE(f.key, "reprompt");
        EXPECT_NE(f.key, "favorite");
    }
    EXPECT_EQ(e.strings.size(), 6u);  // the five standard fields and otp; "type" is a found column
}

TEST(CsvImport, RowRules) {
    LanguageGuard guard;
    Vault vault = new_vault();
    // Header names match without regard to case or outer blanks. Each row tests one rule, and nine
    // rows give eight entries.
    auto result = import_text(vault,
        " Title ,USERNAME,password,Login_URI,notes,tags,totp,PIN\n"
        "Only title,,,,,,,\n"
        ",,,,just a note,,,\n"
        ",bob,pw,https://WWW.www.Shop.Example/login,,,,\n"
        ",carol,pw,shop.example/path,,,,\n"
        "Blanks,  dave  ,  pw  ,,  notes kept  ,\"a, b;;c\",ABCDEFGHIJKLMNO,\n"
        "Long secret,erin,pw,,,,abcd efgh ijkl mnop,0000\n"
        "!!!,frank,pw,,,,ABCDEFGHIJKLMNOP,\n"
        "Link,gina,pw,,,,OTPAUTH://totp/x?secret=JBSWY3DP,\n"
        "A\xC3\xA7\xC3\xA3o & Co,hal,pw,,,,ABCDEFGHIJKLMNOP,\n");
    ASSERT_TRUE(result) << result.error().detail;
    const auto entries = imported_entries(vault, result->group);
    ASSERT_EQ(entries.size(), 8u);  // the row with only a title is skipped
    EXPECT_EQ(by_title(entries, "Only title"), nullptr);
    // Notes alone are enough to keep a row, unlike a title alone; the missing title is then filled
    // in.
    const kdbx::Entry* note = by_title(entries, "Untitled");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->get("Notes"), "just a note");
    // bob's URL has its every leading "www." removed; carol's has no scheme and is the title
    // as it stands.
    std::map<std::string, std::string> title_of;
    for (const auto& e : entries) title_of[std::string(e.entry->get("UserName"))] = e.entry->get("Title");
    EXPECT_EQ(title_of["bob"], "shop.example");
    EXPECT_EQ(title_of["carol"], "shop.example/path");

    const kdbx::Entry* blanks = by_title(entries, "Blanks");
    // The username loses its outer blanks, but the password and notes keep theirs, because there a
    // blank may be part of the value.
    EXPECT_EQ(blanks->get("UserName"), "dave");
    EXPECT_EQ(blanks->get("Password"), "  pw  ");
    EXPECT_EQ(blanks->get("Notes"), "  notes kept  ");
    // Tags split at commas and semicolons, and empty parts are dropped: "a, b;;c" has four parts,
    // of which three remain.
    EXPECT_EQ(blanks->tags, "a;b;c");
    EXPECT_EQ(blanks->field("otp"), nullptr);  // 15 Base32 characters are too few
    EXPECT_EQ(blanks->field("pin"), nullptr);  // an empty unknown cell makes no field

    const kdbx::Entry* long_secret = by_title(entries, "Long secret");
    // Without its blanks the secret has 16 characters, one more than the refused one above, and is
    // accepted. The label loses the blank of the title.
    EXPECT_EQ(long_secret->get("otp"), "otpauth://totp/Longsecret?secret=ABCDEFGHIJKLMNOP&digits=6&period=30");
    // A column the importer does not know becomes a custom field under its lower-case header name,
    // unprotected.
    EXPECT_EQ(long_secret->get("pin"), "0000");
    EXPECT_FALSE(long_secret->field("pin")->protect);
    EXPECT_TRUE(entry_otp_url(*long_secret));

    // No character of "!!!" can go into the label, so a fixed name takes its place.
    EXPECT_EQ(by_title(entries, "!!!")->get("otp"), "otpauth://totp/Quillmar?secret=ABCDEFGHIJKLMNOP&digits=6&period=30");
    // A value that is already an otpauth URL, in any letter case, is stored as it stands. The
    // 16-character minimum is for bare secrets: this one has 8.
    EXPECT_EQ(by_title(entries, "Link")->get("otp"), "OTPAUTH://totp/x?secret=JBSWY3DP");
    EXPECT_TRUE(entry_otp_url(*by_title(entries, "Link")));
    // Letters beyond ASCII stay in the label as they are, and the URL still gives codes.
    const kdbx::Entry* accented = by_title(entries, "A\xC3\xA7\xC3\xA3o & Co");
    EXPECT_EQ(accented->get("otp"), "otpauth://totp/A\xC3\xA7\xC3\xA3oCo?secret=ABCDEFGHIJKLMNOP&digits=6&period=30");
    EXPECT_TRUE(entry_otp_url(*accented));

    set_language_flag(true);
    Vault pt = new_vault();
    auto pt_result = import_text(pt, "name,notes,password\n,only notes,\n");
    ASSERT_TRUE(pt_result);
    // The fallback title is stored in the entry in the language set at the time of the import.
    EXPECT_EQ(imported_entries(pt, pt_result->group)[0].entry->get("Title"), "Sem título");
}

TEST(CsvImport, FoldersAreMadeOncePerPathAndCaseMatters) {
    Vault vault = new_vault();
    kdbx::Group existing;
    existing.uuid = kdbx::Uuid::random();
    existing.name = "Root";
    vault.db.root.groups.push_back(existing);
    // Both kinds of slash separate folders, parts are trimmed and empty parts dropped, so the
    // fourth row's path comes down to Root and Web. "(none)" and a path of only blanks and slashes
    // mean no folder, and those entries land directly in the import group.
    auto result = import_text(vault,
        "Group,Title,Username,Password,TOTP\n"
        "Root/Mail,A,a,1,\n"
        "Root/Mail,B,b,2,\n"
        "root/mail,C,c,3,\n"
        "\\ Root \\ / Web /,D,d,4,\n"
        "(none),E,e,5,\n"
        " / ,F,f,6,\n");
    ASSERT_TRUE(result) << result.error().detail;
    EXPECT_EQ(result->groups, 5u);  // Root, Root/Mail, root, root/mail, Root/Web
    EXPECT_EQ(result->entries, 6u);
    std::map<std::string, std::string> where;
    for (const auto& e : imported_entries(vault, result->group)) where[std::string(e.entry->get("Title"))] = e.path;
    EXPECT_EQ(where["A"], "Root/Mail");
    EXPECT_EQ(where["B"], "Root/Mail");
    EXPECT_EQ(where["C"], "root/mail");
    EXPECT_EQ(where["D"], "Root/Web");
    EXPECT_EQ(where["E"], "");
    EXPECT_EQ(where["F"], "");
    const kdbx::Group* group = kdbx::find_group(vault.db.root, result->group);
    EXPECT_EQ(group->name, "Imported");
    EXPECT_EQ(group->groups.size(), 2u);  // Root and root; the vault's own "Root" is not reused
}

TEST(CsvImport, FailuresChangeNothing) {
    LanguageGuard guard;
    struct Case {
        std::string text;
        std::string message;
    };
    // In the last two cases a good row comes before the bad one, so they show that nothing is
    // added before the whole text has been read. The header line takes 23 bytes and the first row
    // 6, so the third record starts at byte 29 and its bad cell at 33. The x after the closing
    // quote is at 36. An empty text is reported as missing columns.
    const Case cases[] = {
        {"name,url\nMail,https://example.com\n", "could not import: no username/password columns found in this CSV"},
        {"", "could not import: no username/password columns found in this CSV"},
        {"name,username,password\nA,a,1\nB,b,\"2\"x\nC,c,3\n",
         "could not import: invalid CSV: text follows the closing quote of a field (record 3, byte 36)"},
        {"name,username,password\nA,a,1\nB,b,\xFF\n",
         "could not import: invalid CSV: the text is not UTF-8 (record 3, byte 33)"},
    };
    for (const auto& c : cases) {
        Vault vault = new_vault();
        auto result = import_text(vault, c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().kind, ErrorKind::Import);
        EXPECT_EQ(core_error_display(result.error()), c.message);
        // Not even the import group may be left behind after a failure.
        EXPECT_TRUE(vault.db.root.groups.empty()) << c.text;
        EXPECT_TRUE(vault.db.root.entries.empty()) << c.text;
    }
    set_language_flag(true);
    Vault vault = new_vault();
    EXPECT_EQ(core_error_display(import_text(vault, "name,url\n").error()),
              "não foi possível importar: não encontrei colunas de utilizador/password neste CSV");
    EXPECT_EQ(core_error_display(import_text(vault, "username\n\"x").error()),
              "não foi possível importar: CSV inválido: um campo entre aspas não está fechado (registo 2, byte 9)");
}

}  // namespace
}  // namespace core
