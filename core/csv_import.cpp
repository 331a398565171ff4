/*
 * Turns a CSV export into vault entries in two phases. import_csv first parses the text, maps
 * header names to columns by their known aliases and builds a PlannedEntry for each row it keeps;
 * after that it creates the groups and adds the entries. Faults of the file itself are therefore
 * returned before the vault is touched, while the second phase stops at the first call that fails.
 * The guess at the program that wrote the file is merely reported: it has no part in how columns
 * are mapped.
 */
#include "core/csv_import.h"

#include "core/csv.h"
#include "core/entries.h"
#include "core/groups.h"
#include "core/normalize.h"
#include "core/unicode.h"
#include "core/url.h"

#include <botan/mem_ops.h>

#include <algorithm>
#include <array>
#include <map>

namespace core {
namespace {

// The values index both kAliases and Columns, so a new field needs its alias row at the same
// position, and FieldCount must stay last.
enum Field : std::size_t { Title, Url, Username, Password, Notes, Totp, GroupCol, Tags, Type, FieldCount };

// One row for each Field, in that order. Within a row the earlier alias wins: with both "title"
// and "name" present, "title" gives the title and "name" ends up as a custom field. Aliases are
// written in lower case because the headers are lowered before the search.
const std::array<std::vector<std::string_view>, FieldCount> kAliases{{
    {"title", "name", "account", "nome", "titulo", "título"},
    {"url", "login_uri", "website", "web site", "site", "uri", "address", "origin"},
    {"username", "login_username", "user", "login", "email", "user name", "utilizador"},
    {"password", "login_password", "pass", "senha"},
    {"notes", "note", "extra", "comments", "notas"},
    {"totp", "login_totp", "otpauth", "otp", "one-time password"},
    {"folder", "group", "grouping", "category", "vault", "pasta", "grupo"},
    {"tags", "labels"},
    {"type"},
}};

// Columns left out of the entry on purpose; otherwise they would become custom fields. The size
// must match the list, because a larger one would leave an empty name that also drops columns with
// an empty header.
constexpr std::array<std::string_view, 15> kMetadataColumns{
    "fav",         "guid",         "icon",          "fields",           "created",
    "favorite",    "reprompt",     "archived",      "httprealm",        "timecreated",
    "timelastused", "last modified", "formactionorigin", "timepasswordchanged", "login_fido2credentials",
};

using Columns = std::array<std::optional<std::size_t>, FieldCount>;

Columns find_columns(const std::vector<std::string>& headers) {
    Columns columns;
    for (std::size_t f = 0; f < FieldCount; ++f) {
        for (std::string_view alias : kAliases[f]) {
            const auto it = std::find(headers.begin(), headers.end(), alias);
            if (it != headers.end()) {
                columns[f] = static_cast<std::size_t>(it - headers.begin());
                break;
            }
        }
    }
    return columns;
}

bool has(const std::vector<std::string>& headers, std::string_view name) {
    return std::find(headers.begin(), headers.end(), name) != headers.end();
}

// Splits at any of the separator characters, trims the parts and drops the empty ones.
std::vector<std::string> split_trimmed(std::string_view text, std::string_view separators) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With "<=" a text that ends in a separator gets one more pass, whose empty part is dropped.
    // Each pass moves start past a separator or past the end: "a,b" goes 0, 2, 4 and stops.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = trim_unicode(text.substr(start, end - start));
        if (!part.empty()) parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

std::string title_from_url(std::string_view url) {
    if (const auto parsed = parse_url(url); parsed && parsed->host) {
        // Host names compare without regard to A-Z case; the title shows the usual lower case.
        const std::string lowered = ascii_lower(*parsed->host);
        std::string_view host = lowered;
        while (host.starts_with("www.")) host.remove_prefix(4);
        return std::string(host);
    }
    if (!url.empty()) return std::string(url);
    return tr(texts::untitled);
}

// One row ready to become an entry. The cell texts it holds are wiped when it is dropped.
struct PlannedEntry {
    std::vector<std::string> folders;
    EntryInput input;

    // The destructor below suppresses the implicit moves, so they are asked for here. Declaring
    // them also removes copying, so a growing vector moves its plans and does not leave copies of
    // the texts behind.
    PlannedEntry() = default;
    PlannedEntry(PlannedEntry&&) = default;
    PlannedEntry& operator=(PlannedEntry&&) = default;
    // Wipes the plain strings by hand; password, otp and the custom field values are SecureString
    // and see to themselves.
    ~PlannedEntry() {
        for (std::string* text : {&input.title, &input.username, &input.url, &input.notes}) {
            Botan::secure_scrub_memory(text->data(), text->size());
        }
        for (auto& tag : input.tags) Botan::secure_scrub_memory(tag.data(), tag.size());
        for (auto& folder : folders) Botan::secure_scrub_memory(folder.data(), folder.size());
    }
};

CoreError import_error(std::string detail) { return CoreError::with_detail(ErrorKind::Import, std::move(detail)); }

}  // namespace

std::string_view csv_source_name(CsvSource source) {
    switch (source) {
        case CsvSource::Bitwarden: return "Bitwarden";
        case CsvSource::OnePassword: return "OnePassword";
        case CsvSource::Chrome: return "Chrome";
        case CsvSource::Firefox: return "Firefox";
        case CsvSource::KeePassXc: return "KeePassXc";
        case CsvSource::LastPass: return "LastPass";
        case CsvSource::Generic: break;
    }
    return "Generic";
}

// The first match decides, so the tests on telling column names come before the loose one on
// "name" and "url". The headers name, url, username, password give Chrome; without the password
// column they give Generic.
CsvSource csv_detect_source(const std::vector<std::string>& headers) {
    const auto h = [&](std::string_view name) { return has(headers, name); };
    if (h("login_uri") && h("login_password")) return CsvSource::Bitwarden;
    if (h("otpauth")) return CsvSource::OnePassword;
    if (h("archived") && h("favorite") && h("title")) return CsvSource::OnePassword;
    if (h("httprealm") || h("formactionorigin")) return CsvSource::Firefox;
    if (h("grouping") && h("extra")) return CsvSource::LastPass;
    if (h("group") && h("title") && h("totp")) return CsvSource::KeePassXc;
    if (!headers.empty() && headers.size() <= 6 && h("name") && h("url")) {
        return h("password") ? CsvSource::Chrome : CsvSource::Generic;
    }
    return CsvSource::Generic;
}

// A cell that already is an otpauth URL is passed on trimmed. Anything else is taken for a bare
// secret: spaces go, letters are raised, and the result must be Base32 of at least 16 characters.
// "abcd efgh ijkl mnop" becomes ABCDEFGHIJKLMNOP and passes; "abcd efgh" has 8 and gives none.
std::optional<kdbx::SecureString> csv_totp_to_otp_url(std::string_view cell, std::string_view title) {
    const std::string_view trimmed = trim_unicode(cell);
    if (trimmed.empty()) return std::nullopt;
    if (starts_with_ignore_ascii_case(trimmed, "otpauth://")) return kdbx::SecureString(trimmed);

    kdbx::SecureString compact;
    for (std::size_t pos = 0; pos < trimmed.size();) {
        const std::size_t start = pos;
        if (!is_unicode_space(utf8_next(trimmed, pos))) compact.append(trimmed.substr(start, pos - start));
    }
    // The case conversion returns an ordinary string, so the secret is copied into a wiping one
    // and the ordinary one scrubbed at once.
    std::string upper = to_upper_unicode(compact.view());
    kdbx::SecureString secret(upper);
    Botan::secure_scrub_memory(upper.data(), upper.size());
    const bool base32 = std::all_of(secret.view().begin(), secret.view().end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7') || c == '=';
    });
    if (!base32 || secret.size() < 16) return std::nullopt;

    // Just the word characters of the title are kept, so that a space, "?" or "/" in it cannot
    // break up the URL: "My Mail?" becomes "MyMail".
    std::string label;
    for (std::size_t pos = 0; pos < title.size();) {
        const std::size_t start = pos;
        if (is_word_char(utf8_next(title, pos))) label.append(title.substr(start, pos - start));
    }
    if (label.empty()) label = "Quillmar";
    kdbx::SecureString url("otpauth://totp/");
    url.append(label);
    url.append("?secret=");
    url.append(secret.view());
    url.append("&digits=6&period=30");
    return url;
}

CoreResult<CsvImportResult> import_csv(Vault& vault, std::span<const std::uint8_t> bytes, std::string_view group_name) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A byte order mark left in place would become part of the first header name, which would then
    // match no alias.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto records = csv_read(text);
    if (!records) return fail(import_error(tr(texts::invalid_csv, csv_error_text(records.error()))));

    std::vector<std::string> headers;
    if (!records->empty()) {
        for (const auto& name : records->front()) headers.push_back(to_lower_unicode(trim_unicode(name.view())));
    }
    const Columns columns = find_columns(headers);
    // One of the two columns is enough. An empty file has no headers and ends here as well.
    if (!columns[Username] && !columns[Password]) {
        return fail(import_error(tr(texts::csv_no_columns)));
    }
    CsvImportResult result;
    result.source = csv_detect_source(headers);

    // The columns that become custom fields: neither a found column nor a metadata column.
    std::vector<std::size_t> extra_columns;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        // An unset column equals no index. Of two columns with the same header the first is the
        // found one, so the second becomes a custom field.
        const bool found = std::find(columns.begin(), columns.end(), std::optional<std::size_t>(i)) != columns.end();
        const bool metadata = std::find(kMetadataColumns.begin(), kMetadataColumns.end(), headers[i]) != kMetadataColumns.end();
        if (!found && !metadata) extra_columns.push_back(i);
    }

    std::vector<PlannedEntry> planned;
    for (std::size_t r = 1; r < records->size(); ++r) {
        const CsvRecord& row = (*records)[r];
        static const kdbx::SecureString kEmpty;
        // Rows may be shorter than the header; a missing column or cell reads as empty. The views
        // point into records, which outlives the loop.
        const auto cell = [&](std::optional<std::size_t> column) -> std::string_view {
            return column && *column < row.size() ? row[*column].view() : kEmpty.view();
        };
        if (columns[Type]) {
            const std::string_view type = trim_unicode(cell(columns[Type]));
            if (type == "identity" || type == "card") continue;
        }
        PlannedEntry plan;
        EntryInput& input = plan.input;
        input.url = std::string(trim_unicode(cell(columns[Url])));
        input.title = std::string(trim_unicode(cell(columns[Title])));
        if (input.title.empty()) input.title = title_from_url(input.url);
        // Taken untrimmed, as spaces at either end may belong to the password.
        input.password = kdbx::SecureString(cell(columns[Password]));
        input.username = std::string(trim_unicode(cell(columns[Username])));
        // The title is not asked about, since by now it has been filled in even for an empty row.
        if (input.username.empty() && input.url.empty() && input.password.empty() &&
            trim_unicode(cell(columns[Notes])).empty()) {
            continue;
        }
        // Needs the final title, which becomes the label of a URL built from a bare secret.
        input.otp = csv_totp_to_otp_url(cell(columns[Totp]), input.title);
        input.notes = std::string(cell(columns[Notes]));
        input.tags = split_trimmed(cell(columns[Tags]), ",;");
        const std::string_view group = trim_unicode(cell(columns[GroupCol]));
        // Both separators are accepted whatever the source: "Work\Mail" and "Work/Mail" give the
        // same two folders.
        if (!group.empty() && group != "(none)") plan.folders = split_trimmed(group, "\\/");
        for (std::size_t column : extra_columns) {
            const std::string_view value = trim_unicode(cell(column));
            if (!value.empty()) input.custom_fields.push_back(CustomField{headers[column], kdbx::SecureString(value), false});
        }
        planned.push_back(std::move(plan));
    }

    // Every row has been read: now the vault changes.
    auto group = group_add_raw(vault, vault.db.root.uuid, group_name);
    if (!group) return fail(group.error());
    result.group = *group;
    std::map<std::string, kdbx::Uuid> folders;  // "/Work", "/Work/Mail" -> the group made for it
    for (const auto& plan : planned) {
        kdbx::Uuid target = result.group;
        std::string key;
        for (const auto& segment : plan.folders) {
            // No segment contains a slash, having been split at it, so different paths cannot
            // share a key.
            key += "/" + segment;
            if (const auto it = folders.find(key); it != folders.end()) {
                target = it->second;
                continue;
            }
            auto child = group_add_raw(vault, target, segment);
            if (!child) return fail(child.error());
            folders.emplace(key, *child);
            target = *child;
            // Counts the folders made below the import's own group, which is not included.
            ++result.groups;
        }
        auto entry = entry_add(vault, target, plan.input);
        if (!entry) return fail(entry.error());
        ++result.entries;
    }
    return result;
}

}  // namespace core
