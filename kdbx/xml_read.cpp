// Reads the inner XML document into the model.
//
// The document is parsed in place in a wiping copy, so pugixml's strings (plain values
// included) live in memory that is overwritten when reading ends. Protected values are
// unmasked in document order, which is the order of this reader's walk.
#include "kdbx/gzip.h"
#include "kdbx/utf8.h"
#include "kdbx/xml.h"
#include "kdbx/xml_codec.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <map>
#include <new>

namespace kdbx {
namespace {

// Nesting of groups (and of entries inside history) beyond this is refused: the walk is
// recursive, and no real database comes near it.
constexpr int kMaxDepth = 2000;

// The first byte is compared inline: most names in a chain of tests differ there.
bool is(const pugi::xml_node& node, const char* name) {
    const char* own = node.name();
    return own[0] == name[0] && std::strcmp(own, name) == 0;
}

bool is_text(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

std::string_view trimmed(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

std::optional<bool> parse_bool(std::string_view s) {
    s = trimmed(s);
    if (iequals(s, "true") || s == "1") return true;
    if (iequals(s, "false") || s == "0") return false;
    return std::nullopt;
}

struct RawWriter final : pugi::xml_writer {
    std::string out;
    void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

std::string raw_xml(const pugi::xml_node& node) {
    RawWriter w;
    node.print(w, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(w.out);
}

class Reader {
public:
    Reader(InnerStream& stream, const XmlReadOptions& options, Database& db)
        : stream_(stream), options_(options), db_(db) {}

    Result<void> run(const pugi::xml_document& doc);

private:
    // An element's text, always valid UTF-8: bytes that are not (other programs write such
    // files) read as U+FFFD, so that every later use of the text can rely on it. Text split
    // over several nodes (CDATA sections, a comment between) is joined in a wiping scratch
    // buffer; the view lasts until the next call.
    std::string_view text_of(const pugi::xml_node& node) {
        pugi::xml_node first = node.first_child();
        while (first && !is_text(first)) first = first.next_sibling();
        if (!first) return {};
        pugi::xml_node next = first.next_sibling();
        while (next && !is_text(next)) next = next.next_sibling();
        if (!next) return valid_utf8(first.value());
        scratch_.clear();
        for (pugi::xml_node t = first; t; t = t.next_sibling())
            if (is_text(t)) scratch_.append(t.value());
        return valid_utf8(scratch_.view());
    }
    std::string_view valid_utf8(std::string_view text) {
        if (first_invalid_utf8(text) == std::string_view::npos) return text;
        repaired_.clear();
        utf8_lossy_append(repaired_, text);
        return repaired_.view();
    }

    bool bad(std::string detail, Errc code = Errc::Damaged) {
        if (!error_) error_ = Error{code, std::move(detail), 0, 0, {}, {}};
        return false;
    }
    bool bad_value(const pugi::xml_node& node) { return bad(fmt::format("bad value of XML element {}", node.name())); }

    // Numbers, booleans and times: an empty element leaves the field as it is (its default, or
    // absent), as KeePass reads it; any other text that does not parse is refused.
    bool blank(const pugi::xml_node& node) { return trimmed(text_of(node)).empty(); }

    template <class T>
    bool number(const pugi::xml_node& node, T& out) {
        const std::string_view s = trimmed(text_of(node));
        if (s.empty()) return true;
        const char* end = s.data() + s.size();
        auto [p, ec] = std::from_chars(s.data(), end, out);
        if (ec != std::errc{} || p != end) return bad_value(node);
        return true;
    }
    template <class T>
    bool number(const pugi::xml_node& node, std::optional<T>& out) {
        if (blank(node)) return true;
        T v{};
        if (!number(node, v)) return false;
        out = v;
        return true;
    }
    bool boolean(const pugi::xml_node& node, bool& out) {
        if (blank(node)) return true;
        auto v = parse_bool(text_of(node));
        if (!v) return bad_value(node);
        out = *v;
        return true;
    }
    bool boolean(const pugi::xml_node& node, std::optional<bool>& out) {
        if (blank(node)) return true;
        bool v = false;
        if (!boolean(node, v)) return false;
        out = v;
        return true;
    }
    // "true", "false" or "null" (inherit); empty counts as null.
    bool nullable_bool(const pugi::xml_node& node, std::optional<bool>& out) {
        const std::string_view s = trimmed(text_of(node));
        if (s.empty() || iequals(s, "null")) {
            out.reset();
            return true;
        }
        return boolean(node, out);
    }
    bool time(const pugi::xml_node& node, Time& out) {
        if (blank(node)) return true;
        auto t = xml_codec::parse_time(text_of(node));
        if (!t) return bad_value(node);
        out = *t;
        return true;
    }
    bool time(const pugi::xml_node& node, std::optional<Time>& out) {
        if (blank(node)) return true;
        Time t{};
        if (!time(node, t)) return false;
        out = t;
        return true;
    }
    bool bytes(const pugi::xml_node& node, SecureBytes& out) {
        if (!xml_codec::base64_decode(text_of(node), out)) return bad_value(node);
        return true;
    }
    // An empty UUID element reads as the nil UUID, as peers write it.
    bool uuid(const pugi::xml_node& node, Uuid& out) {
        std::array<std::uint8_t, 16> raw{};
        const auto n = xml_codec::base64_decode(text_of(node), raw);
        if (!n) {
            SecureBytes whole;  // too long, or not base64 at all?
            if (!bytes(node, whole)) return false;
            return bad(fmt::format("bad UUID size in XML element {}", node.name()));
        }
        if (*n != 0 && *n != raw.size()) return bad(fmt::format("bad UUID size in XML element {}", node.name()));
        out.bytes = raw;
        return true;
    }
    bool uuid(const pugi::xml_node& node, std::optional<Uuid>& out) {
        Uuid id;
        if (!uuid(node, id)) return false;
        out = id;
        return true;
    }
    void string(const pugi::xml_node& node, std::string& out) { out.assign(text_of(node)); }
    void string(const pugi::xml_node& node, std::optional<std::string>& out) { out.emplace(text_of(node)); }

    bool attr_true(const pugi::xml_node& node, const char* name) {
        const pugi::xml_attribute a = node.attribute(name);
        return a && parse_bool(a.value()).value_or(false);
    }

    bool meta(const pugi::xml_node& node);
    bool memory_protection(const pugi::xml_node& node, MemoryProtection& out);
    bool custom_icons(const pugi::xml_node& node);
    bool custom_data(const pugi::xml_node& node, std::vector<CustomDataItem>& out);
    bool meta_binaries(const pugi::xml_node& node);
    bool binary_content(const pugi::xml_node& node, Binary& out);
    bool header_hash(const pugi::xml_node& node);
    bool times(const pugi::xml_node& node, Times& out);
    bool group(const pugi::xml_node& node, Group& out, int depth);
    [[gnu::noinline]] bool group_field(const pugi::xml_node& node, Group& out);
    bool entry(const pugi::xml_node& node, Entry& out, int depth);
    [[gnu::noinline]] bool entry_field(const pugi::xml_node& node, Entry& out);
    bool string_field(const pugi::xml_node& node, Entry& out);
    bool binary_ref(const pugi::xml_node& node, Entry& out);
    bool auto_type(const pugi::xml_node& node, AutoType& out);
    bool deleted_objects(const pugi::xml_node& node);

    InnerStream& stream_;
    const XmlReadOptions& options_;
    Database& db_;
    std::optional<Error> error_;
    SecureString scratch_;
    SecureString repaired_;
    std::size_t inflate_budget_ = options_.inflate_limit;  // left for compressed attachments
    std::map<std::uint32_t, std::uint32_t> pool_index_;  // KDBX 3.1: Meta/Binaries ID -> index
};

Result<void> Reader::run(const pugi::xml_document& doc) {
    for (const pugi::xml_node& n : doc.children())
        if (n.type() == pugi::node_doctype) return fail(Errc::Damaged, "XML document declares a DTD");
    const pugi::xml_node file = doc.document_element();
    if (!is(file, "KeePassFile")) return fail(Errc::Damaged, "XML document is not a KeePassFile");

    db_.meta = Meta{};
    db_.root = Group{};
    db_.deleted_objects.clear();
    bool have_root = false;
    for (const pugi::xml_node& n : file.children()) {
        if (n.type() != pugi::node_element) continue;
        if (is(n, "Meta")) {
            if (!meta(n)) break;
        } else if (is(n, "Root")) {
            for (const pugi::xml_node& c : n.children()) {
                if (c.type() != pugi::node_element) continue;
                if (is(c, "Group") && !have_root) {
                    have_root = true;
                    if (!group(c, db_.root, 1)) break;
                } else if (is(c, "DeletedObjects")) {
                    if (!deleted_objects(c)) break;
                }
            }
            if (error_) break;
        }
    }
    if (error_) return std::unexpected(std::move(*error_));
    if (!have_root) return fail(Errc::Damaged, "XML document has no root group");
    return {};
}

bool Reader::meta(const pugi::xml_node& node) {
    Meta& m = db_.meta;
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        bool ok = true;
        if (is(c, "Generator")) string(c, m.generator);
        else if (is(c, "HeaderHash")) ok = header_hash(c);
        else if (is(c, "SettingsChanged")) ok = time(c, m.settings_changed);
        else if (is(c, "DatabaseName")) string(c, m.database_name);
        else if (is(c, "DatabaseNameChanged")) ok = time(c, m.database_name_changed);
        else if (is(c, "DatabaseDescription")) string(c, m.database_description);
        else if (is(c, "DatabaseDescriptionChanged")) ok = time(c, m.database_description_changed);
        else if (is(c, "DefaultUserName")) string(c, m.default_username);
        else if (is(c, "DefaultUserNameChanged")) ok = time(c, m.default_username_changed);
        else if (is(c, "MaintenanceHistoryDays")) ok = number(c, m.maintenance_history_days);
        else if (is(c, "Color")) string(c, m.color);
        else if (is(c, "MasterKeyChanged")) ok = time(c, m.master_key_changed);
        else if (is(c, "MasterKeyChangeRec")) ok = number(c, m.master_key_change_rec);
        else if (is(c, "MasterKeyChangeForce")) ok = number(c, m.master_key_change_force);
        else if (is(c, "MasterKeyChangeForceOnce")) ok = boolean(c, m.master_key_change_force_once);
        else if (is(c, "MemoryProtection")) ok = memory_protection(c, m.memory_protection.emplace());
        else if (is(c, "CustomIcons")) ok = custom_icons(c);
        else if (is(c, "RecycleBinEnabled")) ok = boolean(c, m.recycle_bin_enabled);
        else if (is(c, "RecycleBinUUID")) ok = uuid(c, m.recycle_bin_uuid);
        else if (is(c, "RecycleBinChanged")) ok = time(c, m.recycle_bin_changed);
        else if (is(c, "EntryTemplatesGroup")) ok = uuid(c, m.entry_templates_group);
        else if (is(c, "EntryTemplatesGroupChanged")) ok = time(c, m.entry_templates_group_changed);
        else if (is(c, "LastSelectedGroup")) ok = uuid(c, m.last_selected_group);
        else if (is(c, "LastTopVisibleGroup")) ok = uuid(c, m.last_top_visible_group);
        else if (is(c, "HistoryMaxItems")) ok = number(c, m.history_max_items);
        else if (is(c, "HistoryMaxSize")) ok = number(c, m.history_max_size);
        else if (is(c, "CustomData")) ok = custom_data(c, m.custom_data);
        // KDBX 4 takes its pool from the inner header; a stray Meta/Binaries is kept as it is.
        else if (is(c, "Binaries") && options_.major < 4) ok = meta_binaries(c);
        else m.unknown_xml.push_back(raw_xml(c));
        if (!ok) return false;
    }
    return true;
}

bool Reader::header_hash(const pugi::xml_node& node) {
    SecureBytes hash;
    if (!bytes(node, hash)) return false;
    if (!options_.header_hash.empty() &&
        !std::equal(hash.begin(), hash.end(), options_.header_hash.begin(), options_.header_hash.end()))
        return bad("header hash in the XML document does not match the header");
    return true;
}

bool Reader::memory_protection(const pugi::xml_node& node, MemoryProtection& out) {
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        bool ok = true;
        if (is(c, "ProtectTitle")) ok = boolean(c, out.title);
        else if (is(c, "ProtectUserName")) ok = boolean(c, out.username);
        else if (is(c, "ProtectPassword")) ok = boolean(c, out.password);
        else if (is(c, "ProtectURL")) ok = boolean(c, out.url);
        else if (is(c, "ProtectNotes")) ok = boolean(c, out.notes);
        if (!ok) return false;
    }
    return true;
}

bool Reader::custom_icons(const pugi::xml_node& node) {
    for (const pugi::xml_node& icon : node.children("Icon")) {
        CustomIcon& out = db_.meta.custom_icons.emplace_back();
        for (const pugi::xml_node& c : icon.children()) {
            if (c.type() != pugi::node_element) continue;
            bool ok = true;
            if (is(c, "UUID")) ok = uuid(c, out.uuid);
            else if (is(c, "Data")) {
                SecureBytes data;
                ok = bytes(c, data);
                out.data.assign(data.begin(), data.end());
            } else if (is(c, "Name")) string(c, out.name);
            else if (is(c, "LastModificationTime")) ok = time(c, out.last_modification);
            if (!ok) return false;
        }
    }
    return true;
}

bool Reader::custom_data(const pugi::xml_node& node, std::vector<CustomDataItem>& out) {
    for (const pugi::xml_node& item : node.children("Item")) {
        CustomDataItem& d = out.emplace_back();
        for (const pugi::xml_node& c : item.children()) {
            if (c.type() != pugi::node_element) continue;
            if (is(c, "Key")) string(c, d.key);
            else if (is(c, "Value")) string(c, d.value);
            else if (is(c, "LastModificationTime") && !time(c, d.last_modification)) return false;
        }
    }
    return true;
}

// A binary's base64 content: Protected="True" is unmasked with the inner stream (and is
// never compressed, as KeePass writes it), Compressed="True" is gzip. An empty element is an
// empty attachment whatever its attributes say: peers write empty compressed ones so.
bool Reader::binary_content(const pugi::xml_node& node, Binary& out) {
    if (!bytes(node, out.data)) return false;
    if (attr_true(node, "Protected")) {
        stream_.apply(out.data);
        out.protect = true;
    } else if (attr_true(node, "Compressed") && !out.data.empty()) {
        // All attachments of a document share one budget: several bombs must not add up.
        auto inflated = gunzip(out.data, inflate_budget_);
        if (!inflated)
            return bad(fmt::format("attachment in XML element {}: {}", node.name(), inflated.error().detail),
                       inflated.error().code == Errc::TooLarge ? Errc::TooLarge : Errc::Damaged);
        inflate_budget_ -= inflated->size();
        out.data = std::move(*inflated);
    }
    return true;
}

bool Reader::meta_binaries(const pugi::xml_node& node) {
    std::vector<std::pair<std::uint32_t, Binary>> pool;
    for (const pugi::xml_node& b : node.children("Binary")) {
        std::uint32_t id = 0;
        const std::string_view id_text = trimmed(b.attribute("ID").value());
        auto [p, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
        if (ec != std::errc{} || p != id_text.data() + id_text.size() || id_text.empty())
            return bad("bad ID of XML element Binary");
        Binary bin;
        if (!binary_content(b, bin)) return false;
        pool.emplace_back(id, std::move(bin));
    }
    std::stable_sort(pool.begin(), pool.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    db_.binaries.clear();
    pool_index_.clear();
    for (auto& [id, bin] : pool) {
        if (!pool_index_.emplace(id, static_cast<std::uint32_t>(db_.binaries.size())).second)
            return bad(fmt::format("duplicate attachment ID {} in Meta/Binaries", id));
        db_.binaries.push_back(std::move(bin));
    }
    return true;
}

bool Reader::times(const pugi::xml_node& node, Times& out) {
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        bool ok = true;
        if (is(c, "LastModificationTime")) ok = time(c, out.last_modification);
        else if (is(c, "CreationTime")) ok = time(c, out.creation);
        else if (is(c, "LastAccessTime")) ok = time(c, out.last_access);
        else if (is(c, "ExpiryTime")) ok = time(c, out.expiry);
        else if (is(c, "Expires")) ok = boolean(c, out.expires);
        else if (is(c, "UsageCount")) ok = number(c, out.usage_count);
        else if (is(c, "LocationChanged")) ok = time(c, out.location_changed);
        if (!ok) return false;
    }
    return true;
}

// group() and entry() recurse; the fields are read in separate functions so that each level
// of the recursion takes little stack.
bool Reader::group(const pugi::xml_node& node, Group& g, int depth) {
    if (depth > kMaxDepth) return bad(fmt::format("groups nested deeper than {} levels", kMaxDepth));
    // Room for every child first: growing a vector of entries moves (and wipes) all before.
    std::size_t entries = 0, groups = 0;
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        entries += is(c, "Entry");
        groups += is(c, "Group");
    }
    g.entries.reserve(g.entries.size() + entries);
    g.groups.reserve(g.groups.size() + groups);
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        const bool ok = is(c, "Entry")   ? entry(c, g.entries.emplace_back(), depth + 1)
                        : is(c, "Group") ? group(c, g.groups.emplace_back(), depth + 1)
                                         : group_field(c, g);
        if (!ok) return false;
    }
    return true;
}

bool Reader::group_field(const pugi::xml_node& c, Group& g) {
    if (is(c, "UUID")) return uuid(c, g.uuid);
    if (is(c, "Name")) string(c, g.name);
    else if (is(c, "Notes")) string(c, g.notes);
    else if (is(c, "IconID")) return number(c, g.icon);
    else if (is(c, "CustomIconUUID")) return uuid(c, g.custom_icon);
    else if (is(c, "Times")) return times(c, g.times);
    else if (is(c, "IsExpanded")) return boolean(c, g.is_expanded);
    else if (is(c, "DefaultAutoTypeSequence")) string(c, g.default_auto_type_sequence);
    else if (is(c, "EnableAutoType")) return nullable_bool(c, g.enable_auto_type);
    else if (is(c, "EnableSearching")) return nullable_bool(c, g.enable_searching);
    else if (is(c, "LastTopVisibleEntry")) return uuid(c, g.last_top_visible_entry);
    else if (is(c, "PreviousParentGroup")) return uuid(c, g.previous_parent);
    else if (is(c, "Tags")) string(c, g.tags);
    else if (is(c, "CustomData")) return custom_data(c, g.custom_data);
    else g.unknown_xml.push_back(raw_xml(c));
    return true;
}

bool Reader::entry(const pugi::xml_node& node, Entry& e, int depth) {
    if (depth > kMaxDepth) return bad(fmt::format("entries nested deeper than {} levels", kMaxDepth));
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        if (is(c, "History")) {
            for (const pugi::xml_node& h : c.children("Entry"))
                if (!entry(h, e.history.emplace_back(), depth + 1)) return false;
        } else if (!entry_field(c, e)) {
            return false;
        }
    }
    return true;
}

bool Reader::entry_field(const pugi::xml_node& c, Entry& e) {
    if (is(c, "String")) return string_field(c, e);
    if (is(c, "UUID")) return uuid(c, e.uuid);
    if (is(c, "Times")) return times(c, e.times);
    if (is(c, "Binary")) return binary_ref(c, e);
    if (is(c, "AutoType")) return auto_type(c, e.auto_type);
    if (is(c, "IconID")) return number(c, e.icon);
    if (is(c, "CustomIconUUID")) return uuid(c, e.custom_icon);
    if (is(c, "ForegroundColor")) string(c, e.foreground_color);
    else if (is(c, "BackgroundColor")) string(c, e.background_color);
    else if (is(c, "OverrideURL")) string(c, e.override_url);
    else if (is(c, "Tags")) string(c, e.tags);
    else if (is(c, "QualityCheck")) return boolean(c, e.quality_check);
    else if (is(c, "PreviousParentGroup")) return uuid(c, e.previous_parent);
    else if (is(c, "CustomData")) return custom_data(c, e.custom_data);
    else e.unknown_xml.push_back(raw_xml(c));
    return true;
}

bool Reader::string_field(const pugi::xml_node& node, Entry& e) {
    StringField& f = e.strings.emplace_back();
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        if (is(c, "Key")) {
            string(c, f.key);
        } else if (is(c, "Value")) {
            if (attr_true(c, "Protected")) {
                SecureBytes raw;
                if (!bytes(c, raw)) return false;
                stream_.apply(raw);
                f.value.clear();
                utf8_lossy_append(f.value, std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
                f.protect = true;
            } else {
                f.value = SecureString(text_of(c));
                f.protect = attr_true(c, "ProtectInMemory");
            }
        }
    }
    return true;
}

// <Binary><Key/><Value Ref="n"/></Binary>. A value without Ref holds the bytes itself (old
// KeePass 2 files); they join the pool and the entry refers to them there. In KDBX 3.1 a Ref
// is an ID of Meta/Binaries; one that is not there is damage (taken as a pool index it could
// name another attachment's bytes).
bool Reader::binary_ref(const pugi::xml_node& node, Entry& e) {
    BinaryRef& r = e.binaries.emplace_back();
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        if (is(c, "Key")) {
            string(c, r.key);
        } else if (is(c, "Value")) {
            if (const pugi::xml_attribute ref = c.attribute("Ref")) {
                const std::string_view s = trimmed(ref.value());
                auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), r.ref);
                if (ec != std::errc{} || p != s.data() + s.size() || s.empty())
                    return bad("bad Ref of XML element Binary");
                if (options_.major < 4) {
                    const auto it = pool_index_.find(r.ref);
                    if (it == pool_index_.end())
                        return bad(fmt::format("attachment reference {} is not in Meta/Binaries", r.ref));
                    r.ref = it->second;
                }
            } else {
                Binary bin;
                if (!binary_content(c, bin)) return false;
                r.ref = static_cast<std::uint32_t>(db_.binaries.size());
                db_.binaries.push_back(std::move(bin));
            }
        }
    }
    return true;
}

bool Reader::auto_type(const pugi::xml_node& node, AutoType& a) {
    for (const pugi::xml_node& c : node.children()) {
        if (c.type() != pugi::node_element) continue;
        bool ok = true;
        if (is(c, "Enabled")) ok = boolean(c, a.enabled);
        else if (is(c, "DataTransferObfuscation")) ok = number(c, a.obfuscation);
        else if (is(c, "DefaultSequence")) string(c, a.default_sequence);
        else if (is(c, "Association")) {
            AutoTypeAssociation& as = a.associations.emplace_back();
            string(c.child("Window"), as.window);
            string(c.child("KeystrokeSequence"), as.sequence);
        }
        if (!ok) return false;
    }
    return true;
}

bool Reader::deleted_objects(const pugi::xml_node& node) {
    for (const pugi::xml_node& d : node.children("DeletedObject")) {
        DeletedObject& o = db_.deleted_objects.emplace_back();
        for (const pugi::xml_node& c : d.children()) {
            if (c.type() != pugi::node_element) continue;
            if (is(c, "UUID") && !uuid(c, o.uuid)) return false;
            if (is(c, "DeletionTime") && !time(c, o.deletion_time)) return false;
        }
    }
    return true;
}

}  // namespace

Result<void> read_xml(std::span<const std::uint8_t> xml, InnerStream& stream, const XmlReadOptions& options,
                      Database& db) {
    try {
        SecureBytes buffer(xml.begin(), xml.end());
        return read_xml_in_place(buffer, stream, options, db);
    } catch (const std::bad_alloc&) {
        return fail(Errc::Resources, "out of memory reading the XML document");
    }
}

Result<void> read_xml_in_place(std::span<std::uint8_t> buffer, InnerStream& stream, const XmlReadOptions& options,
                               Database& db) {
    try {
        // pugixml's strings point into the caller's (wiping) buffer.
        pugi::xml_document doc;
        // No parse_pi/parse_comments; parse_doctype only so that a DTD can be seen and refused.
        // pugixml never expands entities other than the five predefined ones and character
        // references. Whitespace-only text is kept when it is an element's only content (a
        // value of spaces).
        constexpr unsigned flags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                   pugi::parse_wconv_attribute | pugi::parse_doctype |
                                   pugi::parse_ws_pcdata_single;
        const pugi::xml_parse_result parsed =
            doc.load_buffer_inplace(buffer.data(), buffer.size(), flags, pugi::encoding_utf8);
        if (parsed.status == pugi::status_out_of_memory)
            return fail(Errc::Resources, "out of memory reading the XML document");
        if (!parsed)
            return fail(Errc::Damaged, fmt::format("XML document: {} at offset {}", parsed.description(), parsed.offset));
        Reader reader(stream, options, db);
        return reader.run(doc);
    } catch (const std::bad_alloc&) {
        return fail(Errc::Resources, "out of memory reading the XML document");
    } catch (const std::exception& e) {
        return fail(Errc::Damaged, fmt::format("XML document: {}", e.what()));
    }
}

}  // namespace kdbx
