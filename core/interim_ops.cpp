/*
 * Reads entries into summaries or an edit form, and writes an edit form back into the tree. An
 * update first reads the present form and compares it with the new one; only a difference puts the
 * old state into the history and writes the fields. Listings walk the group tree, leave out the
 * recycle bin, and then sort through one shared ordering, so the different lists agree on their
 * order.
 */
#include "core/interim_ops.h"

#include "core/unicode.h"
#include "kdbx/tree.h"

#include <botan/mem_ops.h>

#include <algorithm>
#include <array>

namespace core::interim {
namespace {

// The fields that have a place of their own in the edit form. Other keys travel as custom fields,
// so reading and writing must both use this one list.
constexpr std::array<std::string_view, 6> kStandardKeys{"Title", "UserName", "Password", "URL", "Notes", "otp"};

bool is_standard_key(std::string_view key) {
    return std::find(kStandardKeys.begin(), kStandardKeys.end(), key) != kStandardKeys.end();
}

// Sorting by key gives the edit form a fixed order whatever the order stored in the entry. The
// comparison is by bytes, so upper-case ASCII letters come before lower-case ones.
std::vector<CustomField> custom_fields_sorted(const kdbx::Entry& entry) {
    std::vector<CustomField> fields;
    for (const auto& field : entry.strings) {
        if (!is_standard_key(field.key)) fields.push_back(CustomField{field.key, field.value, field.protect});
    }
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return fields;
}

std::string join_tags(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& tag : tags) {
        if (!out.empty()) out += ';';
        out += tag;
    }
    return out;
}

// Makes the entry's strings and tags match the form, whether the entry is new or already filled.
// Identifier, times, attachments and history are left alone, so callers set those themselves.
void write_input(kdbx::Entry& entry, const EntryInput& input) {
    entry.set("Title", input.title, false);
    entry.set("UserName", input.username, false);
    entry.set("Password", input.password.view(), true);
    entry.set("URL", input.url, false);
    entry.set("Notes", input.notes, false);
    entry.tags = join_tags(input.tags);
    // A form without a one-time code removes the field rather than storing an empty one, which
    // keeps "absent" distinct from "present but empty" when the form is read again.
    if (input.otp) entry.set("otp", input.otp->view(), true);
    else entry.remove("otp");
    // The old custom fields go first, since setting the new ones alone would leave behind those
    // the form no longer has.
    std::erase_if(entry.strings, [](const kdbx::StringField& f) { return !is_standard_key(f.key); });
    for (const auto& field : input.custom_fields) {
        // A custom field named like a standard one, such as "Password", is skipped; it would
        // otherwise overwrite the value written above, along with its protection flag.
        if (field.key.empty() || is_standard_key(field.key)) continue;
        entry.set(field.key, field.value.view(), field.protect);
    }
}

// Decides whether an update is a change at all. Tags count in their order, custom fields do not,
// but a differing protection flag alone is enough to make two forms unequal.
bool same_input(const EntryInput& a, const EntryInput& b) {
    if (a.title != b.title || a.username != b.username || !(a.password == b.password) || a.url != b.url ||
        a.notes != b.notes || a.tags != b.tags || a.otp.has_value() != b.otp.has_value()) {
        return false;
    }
    if (a.otp && !(*a.otp == *b.otp)) return false;
    if (a.custom_fields.size() != b.custom_fields.size()) return false;
    // Works on copies, so the callers' forms keep their order. The sizes are known to be equal by
    // now, which lets the loop below index both lists together.
    auto sorted = [](std::vector<CustomField> fields) {
        std::stable_sort(fields.begin(), fields.end(), [](const auto& x, const auto& y) { return x.key < y.key; });
        return fields;
    };
    const auto fa = sorted(a.custom_fields);
    const auto fb = sorted(b.custom_fields);
    for (std::size_t i = 0; i < fa.size(); ++i) {
        if (fa[i].protect != fb[i].protect || fa[i].key != fb[i].key || !(fa[i].value == fb[i].value)) return false;
    }
    return true;
}

}  // namespace

// Overwrites the plain strings before their memory is released. Botan's function is used because a
// compiler may drop an ordinary fill of memory that is about to be freed.
EntryInput::~EntryInput() {
    for (std::string* text : {&title, &username, &url, &notes}) Botan::secure_scrub_memory(text->data(), text->size());
    for (auto& tag : tags) Botan::secure_scrub_memory(tag.data(), tag.size());
}

std::vector<std::string> entry_tags(const kdbx::Entry& entry) {
    std::vector<std::string> tags;
    std::string current;
    // The added ';' closes the last tag, so no extra step is needed after the loop. "a; b,,c"
    // gives "a", "b" and "c": commas separate too, blanks around a tag are trimmed and empty
    // pieces are dropped.
    for (char c : entry.tags + ";") {
        if (c == ';' || c == ',') {
            const auto trimmed = trim_unicode(current);
            if (!trimmed.empty()) tags.emplace_back(trimmed);
            current.clear();
        } else {
            current += c;
        }
    }
    return tags;
}

namespace {

EntrySummary summary_in(const kdbx::Entry& entry, const kdbx::Group& parent, const std::vector<std::string>& path,
                        bool in_bin) {
    EntrySummary s;
    s.id = entry.uuid;
    s.group = parent.uuid;
    s.group_path = path;
    s.title = std::string(entry.get("Title"));
    s.username = std::string(entry.get("UserName"));
    s.url = std::string(entry.get("URL"));
    s.tags = entry_tags(entry);
    // Either field marks a one-time code, but only "otp" has its own place in the edit form; the
    // other is carried as a custom field.
    s.has_otp = entry.field("otp") != nullptr || entry.field("TimeOtp-Secret-Base32") != nullptr;
    s.attachments = entry.binaries.size();
    s.modified = entry.times.last_modification;
    s.in_recycle_bin = in_bin;
    return s;
}

// Depth-first walk that appends entries in tree order. `path` is shared by the whole recursion and
// holds the names from below the root down to the current group; each summary takes its own copy.
void walk(const kdbx::Group& group, const std::optional<kdbx::Uuid>& bin, std::vector<std::string>& path, bool in_bin,
          std::vector<ListedEntry>& out) {
    // The flag is inherited, so groups nested inside the bin count as in it too. Without a bin,
    // nothing does.
    const bool here_in_bin = in_bin || (bin && group.uuid == *bin);
    if (!here_in_bin) {
        for (const auto& entry : group.entries) out.push_back(ListedEntry{summary_in(entry, group, path, false), &entry});
    }
    for (const auto& child : group.groups) {
        path.push_back(child.name);
        walk(child, bin, path, here_in_bin, out);
        path.pop_back();
    }
}

}  // namespace

// Builds the same summary as the walk, but from the entry upwards. The root's name is left out
// here as well: an entry in Work/Mail below the root gets the path Work, Mail.
EntrySummary entry_summary(const kdbx::Database& db, const kdbx::Entry& entry) {
    const kdbx::Group* parent = kdbx::parent_of_entry(db.root, entry.uuid);
    const auto bin = recycle_bin_find(db);
    std::vector<std::string> path;
    bool in_bin = false;
    for (const kdbx::Group* g = parent; g; g = kdbx::parent_of_group(db.root, g->uuid)) {
        if (bin && g->uuid == *bin) in_bin = true;
        // Parents are met innermost first, so each name goes to the front.
        if (g != &db.root) path.insert(path.begin(), g->name);
    }
    // An entry whose parent is not found is reported under the root with an empty path.
    return summary_in(entry, parent ? *parent : db.root, path, in_bin);
}

namespace {

// The positions of the summaries in entry order: stable by (normalised title, user name).
std::vector<std::size_t> entry_order(const std::vector<const EntrySummary*>& entries) {
    // Each title is normalised once here rather than in every comparison. The index beside it
    // leads back to the summary for the user name. Titles normalising to c, a, b give the order 1,
    // 2, 0.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(normalize_text(entries[i]->title), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return entries[a.second]->username < entries[b.second]->username;
    });
    std::vector<std::size_t> order;
    order.reserve(keys.size());
    for (const auto& key : keys) order.push_back(key.second);
    return order;
}

template <class T, class Get>
void apply_order(std::vector<T>& items, Get summary_of) {
    std::vector<const EntrySummary*> views;
    views.reserve(items.size());
    for (const auto& item : items) views.push_back(&summary_of(item));
    std::vector<T> sorted;
    sorted.reserve(items.size());
    // The order is complete before the first item is moved. That matters because the views point
    // into `items`, and comparing after a move would read emptied summaries.
    for (std::size_t i : entry_order(views)) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

}  // namespace

void sort_entry_views(std::vector<EntrySummary>& entries) {
    apply_order(entries, [](const EntrySummary& s) -> const EntrySummary& { return s; });
}

// The entry pointers refer into `db`, so they hold only while its tree stays unchanged; adding an
// entry to a group may move that group's entries in memory.
std::vector<ListedEntry> entries_outside_bin(const kdbx::Database& db) {
    std::vector<ListedEntry> listed;
    std::vector<std::string> path;
    walk(db.root, recycle_bin_find(db), path, false, listed);
    apply_order(listed, [](const ListedEntry& item) -> const EntrySummary& { return item.summary; });
    return listed;
}

std::vector<EntrySummary> entry_list_all(const kdbx::Database& db) {
    std::vector<EntrySummary> list;
    for (auto& item : entries_outside_bin(db)) list.push_back(std::move(item.summary));
    return list;
}

CoreResult<kdbx::Uuid> group_add_raw(kdbx::Database& db, const kdbx::Uuid& parent, std::string_view name) {
    kdbx::Group* group = kdbx::find_group(db.root, parent);
    if (!group) return fail(CoreError::of(ErrorKind::GroupNotFound));
    kdbx::Group child;
    child.uuid = kdbx::Uuid::random();
    child.name = std::string(name);
    child.times = kdbx::Times::fresh();
    group->groups.push_back(std::move(child));
    // The local child was moved from, so the identifier is read from the stored one.
    return group->groups.back().uuid;
}

CoreResult<kdbx::Uuid> entry_add(kdbx::Database& db, const kdbx::Uuid& group_id, const EntryInput& input) {
    kdbx::Group* group = kdbx::find_group(db.root, group_id);
    if (!group) return fail(CoreError::of(ErrorKind::GroupNotFound));
    kdbx::Entry entry;
    entry.uuid = kdbx::Uuid::random();
    entry.times = kdbx::Times::fresh();
    write_input(entry, input);
    group->entries.push_back(std::move(entry));
    return group->entries.back().uuid;
}

CoreResult<EntryInput> entry_view(const kdbx::Database& db, const kdbx::Uuid& id) {
    const kdbx::Entry* entry = kdbx::find_entry(db.root, id);
    if (!entry) return fail(CoreError::of(ErrorKind::EntryNotFound));
    EntryInput view;
    view.title = std::string(entry->get("Title"));
    view.username = std::string(entry->get("UserName"));
    view.password = kdbx::SecureString(entry->get("Password"));
    view.url = std::string(entry->get("URL"));
    view.notes = std::string(entry->get("Notes"));
    view.tags = entry_tags(*entry);
    if (const auto* otp = entry->field("otp")) view.otp = otp->value;
    view.custom_fields = custom_fields_sorted(*entry);
    return view;
}

// Returns false and leaves history and modification time untouched when the form equals what is
// stored.
CoreResult<bool> entry_update(kdbx::Database& db, const kdbx::Uuid& id, const EntryInput& input) {
    auto present = entry_view(db, id);
    if (!present) return fail(present.error());
    if (same_input(*present, input)) return false;
    kdbx::Entry* entry = kdbx::find_entry(db.root, id);
    kdbx::Entry snapshot = *entry;
    // The snapshot copied the entry's own history; cleared here, versions do not nest and the
    // history does not multiply with every edit.
    snapshot.history.clear();
    // Must come before the write below, which replaces the fields being kept.
    entry->history.push_back(std::move(snapshot));  // the model keeps history oldest first
    write_input(*entry, input);
    entry->times.last_modification = kdbx::now_seconds();
    return true;
}

}  // namespace core::interim
