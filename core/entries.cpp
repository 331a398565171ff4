/*
 * Lists, shows, adds and updates the entries in a vault's group tree. On an update, storable
 * cleans the input, same_input compares it with a view of the current entry, entry_snapshot keeps
 * the old version, and only then does write_input replace the fields. Listings come from one
 * depth-first walk and hold pointers and string views into the vault, so they are valid only until
 * the entries or groups they refer to change; summaries and details own their copies. Lookups that
 * return a CoreResult report an unknown id as an error, while entry_summary answers with a default
 * summary.
 */
#include "core/entries.h"

#include "core/normalize.h"
#include "core/search.h"
#include "kdbx/tree.h"
#include "kdbx/xml_chars.h"

#include <algorithm>
#include <deque>
#include <numeric>

namespace core {
namespace {

// Treats the input as the whole new state rather than a patch: an absent otp removes the stored
// field, and custom fields the input lacks disappear. Expects input that has passed through
// storable. History and times are left to the caller.
void write_input(kdbx::Entry& entry, const EntryInput& input) {
    entry.set("Title", input.title, false);
    entry.set("UserName", input.username, false);
    entry.set("Password", input.password.view(), true);
    entry.set("URL", input.url, false);
    entry.set("Notes", input.notes, false);
    entry.tags = join_tags(input.tags);
    if (input.otp)
        entry.set("otp", input.otp->view(), true);
    else
        entry.remove("otp");
    // Must run before the loop below, or it would erase the custom fields just written. A field
    // set above survives only if its key is in kStandardKeys.
    std::erase_if(entry.strings, [](const kdbx::StringField& f) { return !is_standard_key(f.key); });
    for (const auto& field : input.custom_fields) {
        // Cleaning can leave a key empty, so that is checked here and not only at the source.
        // Skipping standard keys keeps a custom field from overwriting, say, the title set above.
        if (field.key.empty() || is_standard_key(field.key)) continue;
        entry.set(field.key, field.value.view(), field.protect);
    }
}

// The input as the file can hold it: plain texts, tags and keys without the characters that XML
// cannot carry, which the writer would drop. Protected values are written masked and kept as
// they are. Cleaned here, the entry holds what the file will, and keys that become equal count
// as one (the later replaces the earlier).
EntryInput storable(const EntryInput& input) {
    EntryInput out = input;
    for (std::string* text : {&out.title, &out.username, &out.url, &out.notes}) *text = kdbx::xml_text(*text);
    for (std::string& tag : out.tags) tag = kdbx::xml_text(tag);
    for (CustomField& field : out.custom_fields) {
        // Two distinct keys can meet here: "pin" and "pin" followed by U+0001 both become "pin".
        field.key = kdbx::xml_text(field.key);
        // A value that is already valid is left untouched; otherwise the cleaned copy is built in
        // a SecureString, so the text never passes through a plain string.
        if (!field.protect && !kdbx::is_xml_text(field.value.view())) {
            kdbx::SecureString clean;
            kdbx::xml_text_append(clean, field.value.view());
            field.value = std::move(clean);
        }
    }
    return out;
}

// The tags as the entry reads them back once they are stored: a tag holding ',' or ';' comes
// back as several, blanks around a tag are gone.
std::vector<std::string> stored_tags(const std::vector<std::string>& tags) { return split_tags(join_tags(tags)); }

// Decides whether an update changes anything. Tags are compared in their stored form, so the
// single tag "work,home" equals the two tags "work" and "home". A member added to EntryInput must
// be compared here as well as written and read back, or an edit to it alone would be dropped as no
// change.
bool same_input(const EntryInput& a, const EntryInput& b) {
    if (a.title != b.title || a.username != b.username || !(a.password == b.password) || a.url != b.url ||
        a.notes != b.notes || stored_tags(a.tags) != stored_tags(b.tags))
        return false;
    if (a.otp.has_value() != b.otp.has_value() || (a.otp && !(*a.otp == *b.otp))) return false;
    if (a.custom_fields.size() != b.custom_fields.size()) return false;
    // Sorted copies make the order of custom fields irrelevant and leave the caller's order alone.
    // The size check above keeps the index within both lists.
    auto fa = a.custom_fields;
    auto fb = b.custom_fields;
    sort_custom_fields(fa);
    sort_custom_fields(fb);
    for (std::size_t i = 0; i < fa.size(); ++i)
        if (fa[i].protect != fb[i].protect || fa[i].key != fb[i].key || !(fa[i].value == fb[i].value))
            return false;
    return true;
}

// The fields in shown must come from the same entry. Its views are copied into strings, so the
// summary may outlive the vault.
EntrySummary summary_from(const kdbx::Entry& entry, const ListedEntry& shown, const kdbx::Group& parent,
                          std::vector<std::string> group_path, bool in_recycle_bin) {
    EntrySummary s;
    s.id = entry.uuid;
    s.group_id = parent.uuid;
    s.group_path = std::move(group_path);
    s.title = std::string(shown.title);
    s.username = std::string(shown.username);
    s.url = std::string(shown.url);
    s.tags = split_tags(entry.tags);
    s.has_otp = shown.otp;
    s.attachment_count = entry.binaries.size();
    s.modified = entry.times.last_modification;
    s.in_recycle_bin = in_recycle_bin;
    return s;
}

// Visits a group's own entries before its children, so the entries of one group arrive in an
// unbroken run, which entry_listing relies on. The path is one shared vector that grows and
// shrinks with the walk; a visitor that wants to keep it must copy it. Once in_bin is true it
// stays true for the whole subtree.
void visit_group(const kdbx::Group& group, const std::optional<kdbx::Uuid>& bin, bool in_bin,
                 std::vector<std::string>& path,
                 const std::function<void(const kdbx::Entry&, const kdbx::Group&,
                                          const std::vector<std::string>&, bool)>& visit) {
    for (const auto& entry : group.entries) visit(entry, group, path, in_bin);
    for (const auto& child : group.groups) {
        path.push_back(child.name);
        visit_group(child, bin, in_bin || (bin && child.uuid == *bin), path, visit);
        path.pop_back();
    }
}

}  // namespace

// Gathers the listed fields in one pass. The texts are views into the entry, and group and
// group_path stay null until the caller sets them.
ListedEntry shown_fields(const kdbx::Entry& entry) {
    ListedEntry out{&entry, nullptr, nullptr, {}, {}, {}, false};
    // The flags let the first field of a name win even when it is empty: an empty Title followed
    // by a Title "x" gives an empty title.
    bool title = false, username = false, url = false;
    for (const auto& f : entry.strings) {
        const std::string_view key = f.key;
        if (key == "Title") {
            if (!title) out.title = f.value.view();
            title = true;
        } else if (key == "UserName") {
            if (!username) out.username = f.value.view();
            username = true;
        } else if (key == "URL") {
            if (!url) out.url = f.value.view();
            url = true;
        } else if (key == "otp" || key == "TimeOtp-Secret-Base32") {
            out.otp = true;
        }
    }
    return out;
}

CoreError entry_not_found() { return CoreError::of(ErrorKind::EntryNotFound); }
CoreError group_not_found() { return CoreError::of(ErrorKind::GroupNotFound); }

// The match is exact, case included. Both write_input and entry_custom_fields use it, so what one
// erases is what the other reads back.
bool is_standard_key(std::string_view key) {
    return std::find(std::begin(kStandardKeys), std::end(kStandardKeys), key) != std::end(kStandardKeys);
}

std::vector<std::string> split_tags(std::string_view stored) {
    std::vector<std::string> tags;
    if (stored.empty()) return tags;
    // One more than the number of separators is enough room: "a;b,c" has two and yields three
    // tags.
    tags.reserve(1 + static_cast<std::size_t>(std::count_if(stored.begin(), stored.end(),
                                                              [](char c) { return c == ';' || c == ','; })));
    for_each_tag(stored, [&](std::string_view tag) { tags.emplace_back(tag); });
    return tags;
}

std::string join_tags(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& tag : tags) {
        // Tests the text so far, not the position, so leading empty tags add no separator, while
        // "a", "" and "b" give "a;;b".
        if (!out.empty()) out += ';';
        out += tag;
    }
    return out;
}

std::vector<CustomField> entry_custom_fields(const kdbx::Entry& entry) {
    std::vector<CustomField> fields;
    for (const auto& f : entry.strings)
        if (!is_standard_key(f.key)) fields.push_back(CustomField{f.key, f.value, f.protect});
    return fields;
}

// Orders by the bytes of the key, so "Z" comes before "a"; fields with equal keys keep their
// order.
void sort_custom_fields(std::vector<CustomField>& fields) {
    std::stable_sort(fields.begin(), fields.end(),
                     [](const CustomField& a, const CustomField& b) { return a.key < b.key; });
}

// Accepts either key, whereas entry_view_of fills otp from "otp" alone, so an entry can give true
// here and still have no otp in its view.
bool has_otp_field(const kdbx::Entry& entry) {
    return entry.field("otp") != nullptr || entry.field("TimeOtp-Secret-Base32") != nullptr;
}

// Climbs from the group towards the root. The bin itself counts as inside; a vault without a bin,
// or an id not in the tree, gives false.
bool group_in_recycle_bin(const kdbx::Database& db, const kdbx::Uuid& group) {
    const auto bin = recycle_bin_find(db);
    if (!bin) return false;
    std::optional<kdbx::Uuid> current = group;
    while (current) {
        // Tested before the root, so a root that is itself the bin gives true, as in
        // for_each_entry_in_context.
        if (*current == *bin) return true;
        if (*current == db.root.uuid) return false;
        const kdbx::Group* parent = kdbx::parent_of_group(db.root, *current);
        if (!parent) return false;
        current = parent->uuid;
    }
    return false;
}

std::vector<std::string> group_path_of(const kdbx::Database& db, const kdbx::Uuid& id) {
    std::vector<std::string> path;
    const kdbx::Group* group = kdbx::find_group(db.root, id);
    while (group && group->uuid != db.root.uuid) {
        // The climb meets the innermost name first, hence the insert at the front: Mail inside
        // Work gives "Work", "Mail". The root's name is left out, and the root or an unknown id
        // gives an empty path.
        path.insert(path.begin(), group->name);
        group = kdbx::parent_of_group(db.root, group->uuid);
    }
    return path;
}

EntrySummary summary_of(const kdbx::Entry& entry, const kdbx::Group& parent,
                        std::vector<std::string> group_path, bool in_recycle_bin) {
    return summary_from(entry, shown_fields(entry), parent, std::move(group_path), in_recycle_bin);
}

void for_each_entry_in_context(
    const kdbx::Database& db,
    const std::function<void(const kdbx::Entry&, const kdbx::Group&, const std::vector<std::string>&, bool)>&
        visit) {
    const auto bin = recycle_bin_find(db);
    std::vector<std::string> path;
    visit_group(db.root, bin, bin && db.root.uuid == *bin, path, visit);
}

EntryInput entry_view_of(const kdbx::Entry& entry) {
    EntryInput view;
    view.title = std::string(entry.get("Title"));
    view.username = std::string(entry.get("UserName"));
    view.password = kdbx::SecureString(entry.get("Password"));
    view.url = std::string(entry.get("URL"));
    view.notes = std::string(entry.get("Notes"));
    view.tags = split_tags(entry.tags);
    if (const auto* otp = entry.field("otp")) view.otp = otp->value;
    view.custom_fields = entry_custom_fields(entry);
    sort_custom_fields(view.custom_fields);
    return view;
}

// Call this before changing the entry or its times, since it saves the state as it stands.
void entry_snapshot(kdbx::Entry& entry) {
    kdbx::Entry version = entry;
    // A saved version carries no history of its own; otherwise each snapshot would nest all
    // earlier ones.
    version.history.clear();
    // Stored oldest first, as in the file.
    entry.history.push_back(std::move(version));
}

EntrySummary entry_summary(const Vault& vault, const kdbx::Uuid& id) {
    const kdbx::Database& db = vault.db;
    const kdbx::Group* parent = kdbx::parent_of_entry(db.root, id);
    const kdbx::Entry* entry = kdbx::find_entry(db.root, id);
    if (!parent || !entry) return EntrySummary{};
    return summary_of(*entry, *parent, group_path_of(db, parent->uuid), group_in_recycle_bin(db, parent->uuid));
}

CoreResult<EntryDetail> entry_detail(const Vault& vault, const kdbx::Uuid& id) {
    const kdbx::Entry* entry = kdbx::find_entry(vault.db.root, id);
    if (!entry) return fail(entry_not_found());
    EntryDetail d;
    d.summary = entry_summary(vault, id);
    d.password = kdbx::SecureString(entry->get("Password"));
    d.notes = std::string(entry->get("Notes"));
    if (const auto* otp = entry->field("otp")) d.otp = otp->value;
    d.custom_fields = entry_custom_fields(*entry);
    sort_custom_fields(d.custom_fields);
    for (const auto& ref : entry->binaries) {
        // A reference beyond the attachment pool is listed with size 0 instead of being read out
        // of bounds.
        const std::size_t size = ref.ref < vault.db.binaries.size() ? vault.db.binaries[ref.ref].data.size() : 0;
        d.attachments.push_back(AttachmentInfo{ref.key, size});
    }
    std::stable_sort(d.attachments.begin(), d.attachments.end(),
                     [](const AttachmentInfo& a, const AttachmentInfo& b) { return a.name < b.name; });
    d.history_count = entry->history.size();
    d.created = entry->times.creation;
    if (entry->times.expires) d.expires = entry->times.expiry;
    return d;
}

CoreResult<EntryInput> entry_view(const Vault& vault, const kdbx::Uuid& id) {
    const kdbx::Entry* entry = kdbx::find_entry(vault.db.root, id);
    if (!entry) return fail(entry_not_found());
    return entry_view_of(*entry);
}

CoreResult<kdbx::Uuid> entry_add(Vault& vault, const kdbx::Uuid& group_id, const EntryInput& input) {
    kdbx::Group* group = kdbx::find_group(vault.db.root, group_id);
    if (!group) return fail(group_not_found());
    kdbx::Entry entry;
    entry.uuid = kdbx::Uuid::random();
    entry.times = kdbx::Times::fresh();
    write_input(entry, storable(input));
    // The entry joins the group only when complete, and its id is then read from the group because
    // the local one has been moved from.
    group->entries.push_back(std::move(entry));
    return group->entries.back().uuid;
}

CoreResult<bool> entry_update(Vault& vault, const kdbx::Uuid& id, const EntryInput& input) {
    kdbx::Entry* entry = kdbx::find_entry(vault.db.root, id);
    if (!entry) return fail(entry_not_found());
    // Compared after cleaning; otherwise a character the file cannot hold would make every save
    // look like a change.
    const EntryInput stored = storable(input);
    if (same_input(entry_view_of(*entry), stored)) return false;
    entry_snapshot(*entry);
    write_input(*entry, stored);
    // Set after the snapshot, so the history keeps the old time. A merge settles differing content
    // by this time, so a change that left it alone could lose to an older version.
    entry->times.last_modification = kdbx::now_seconds();
    return true;
}

EntryListing entry_listing(const Vault& vault) {
    // The keys and the stable order are those of `sort_entry_views`, with the stored user name
    // as a view into the vault.
    struct Key {
        std::string normalized;
        std::string_view stored;
        // Compares members in the order declared: normalized title first, then stored user name.
        auto operator<=>(const Key&) const = default;
    };
    EntryListing listing;
    std::vector<ListedEntry> found;
    std::vector<Key> keys;
    const std::size_t count = kdbx::count_entries(vault.db.root);
    found.reserve(count);
    keys.reserve(count);
    const kdbx::Group* last_group = nullptr;
    for_each_entry_in_context(vault.db, [&](const kdbx::Entry& e, const kdbx::Group& g,
                                            const std::vector<std::string>& path, bool in_bin) {
        if (in_bin) return;
        // Stores one path for each group that has listed entries, not one per entry.
        if (&g != last_group) {
            listing.group_paths.push_back(path);
            last_group = &g;
        }
        ListedEntry listed = shown_fields(e);
        listed.group = &g;
        // This pointer is kept while more paths are appended, so group_paths must be a container
        // that does not move its elements as it grows.
        listed.group_path = &listing.group_paths.back();
        keys.push_back(Key{normalize_text(listed.title), listed.username});
        found.push_back(listed);
    });
    // Sorts indices so that keys and found stay paired by position. Keys (b, x), (a, z), (a, y)
    // give the order 2, 1, 0; full ties keep the order of the walk.
    std::vector<std::uint32_t> order(found.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    listing.entries.reserve(found.size());
    for (const std::uint32_t i : order) listing.entries.push_back(found[i]);
    return listing;
}

std::vector<EntrySummary> summaries_of(const EntryListing& listing) {
    std::vector<EntrySummary> out;
    out.reserve(listing.entries.size());
    // The flag is false because entry_listing has already left out entries in the recycle bin.
    for (const ListedEntry& l : listing.entries) out.push_back(summary_from(*l.entry, l, *l.group, *l.group_path, false));
    return out;
}

std::vector<EntrySummary> entry_list_all(const Vault& vault) { return summaries_of(entry_listing(vault)); }

}  // namespace core
