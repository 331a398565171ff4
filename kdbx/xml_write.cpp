// Writes the model as a KDBX 4.1 inner XML document.
//
// The document is produced directly into one wiping page buffer (no DOM, no unwiped temporaries
// holding values): text is escaped as it is copied, protected values are masked in a wiping
// scratch buffer and base64-encoded into the output, in document order. It is not indented:
// whitespace between elements means nothing to any reader, and it made a fifth of the bytes to
// write, deflate and read back.
#include "kdbx/xml.h"
#include "kdbx/xml_chars.h"
#include "kdbx/base64.h"
#include "kdbx/xml_codec.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace kdbx {
namespace {

// The reader refuses deeper documents; the writer does not produce one.
constexpr int kMaxDepth = 2000;

// The bytes that text content carries as they stand: printable ASCII but markup, tab and LF.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (unsigned c = 0x20; c < 0x80; ++c) t[c] = c != '&' && c != '<' && c != '>';
    t['\t'] = t['\n'] = true;
    return t;
}();

// Which fields a later field repeats once their keys lose what XML cannot carry: a key is
// written once, the later value replacing the earlier (as KeePass reads it). Empty when every
// key is clean, which is what the reader and typed input leave.
std::vector<bool> repeated_keys(const std::vector<StringField>& fields) {
    const auto clean = [](const StringField& f) { return is_printable_ascii(f.key) || is_xml_text(f.key); };
    if (std::all_of(fields.begin(), fields.end(), clean)) return {};
    std::vector<std::string> keys;
    keys.reserve(fields.size());
    for (const StringField& f : fields) keys.push_back(xml_text(f.key));
    std::vector<bool> repeated(fields.size());
    std::unordered_set<std::string_view> later;
    for (std::size_t i = fields.size(); i-- > 0;) repeated[i] = !later.insert(keys[i]).second;
    return repeated;
}

class Writer {
public:
    Writer(PageBuffer& out, InnerStream& stream) : out_(out), stream_(stream) {}

    bool document(const Database& db);

private:
    void raw(std::string_view s) { out_.append(s.data(), s.size()); }
    void put(char c) { out_.push_back(static_cast<std::uint8_t>(c)); }
    // "<name>", or "</name>" with `slash`.
    void tag(std::string_view name, bool slash) {
        std::uint8_t* o = out_.room(name.size() + 3);
        *o++ = '<';
        if (slash) *o++ = '/';
        std::memcpy(o, name.data(), name.size());
        o[name.size()] = '>';
        out_.commit(name.size() + (slash ? 3 : 2));
    }
    void open(std::string_view name) { tag(name, false); }
    void close(std::string_view name) { tag(name, true); }
    void empty(std::string_view name) {
        put('<');
        raw(name);
        raw("/>");
    }

    // Text content: markup characters escaped, CR kept as a reference (a literal one would be
    // folded into LF by every reader), and what XML 1.0 cannot carry dropped (control
    // characters but tab and line ends, U+FFFE, U+FFFF), as other KeePass writers drop them, so
    // that every peer can read the file. A byte that is not UTF-8 is written as U+FFFD.
    void escaped(std::string_view s) {
        std::uint8_t* const begin = out_.room(s.size() * 5);  // "&#13;" is the longest form
        std::uint8_t* o = begin;
        const auto put_text = [&o](std::string_view t) {
            std::memcpy(o, t.data(), t.size());
            o += t.size();
        };
        for (std::size_t i = 0; i < s.size();) {
            // A run that is written as it stands, at once.
            std::size_t j = i;
            while (j < s.size() && kPlain[static_cast<unsigned char>(s[j])]) ++j;
            std::memcpy(o, s.data() + i, j - i);
            o += j - i;
            if (j == s.size()) break;
            i = j;
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x80) {
                const std::size_t start = i;
                const Utf8Step step = utf8_step(s, i);
                i += step.size;
                if (!step.valid) put_text(kReplacementCharacter);
                else if (is_xml_char(step.c)) put_text(s.substr(start, i - start));
                continue;
            }
            ++i;
            switch (c) {
            case '&': put_text("&amp;"); break;
            case '<': put_text("&lt;"); break;
            case '>': put_text("&gt;"); break;
            case '\r': put_text("&#13;"); break;
            default: break;  // what XML cannot carry
            }
        }
        out_.commit(static_cast<std::size_t>(o - begin));
    }
    void text(std::string_view name, std::string_view value) {
        if (value.empty()) return empty(name);
        open(name);
        escaped(value);
        close(name);
    }
    void literal(std::string_view name, std::string_view value) {
        open(name);
        raw(value);
        close(name);
    }
    void boolean(std::string_view name, bool v) { literal(name, v ? "True" : "False"); }
    void nullable_bool(std::string_view name, const std::optional<bool>& v) {
        literal(name, !v ? "null" : *v ? "true" : "false");
    }
    template <class T>
    void number(std::string_view name, T v) {
        char buf[24];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
        literal(name, std::string_view(buf, static_cast<std::size_t>(p - buf)));
    }
    void base64_text(std::span<const std::uint8_t> data) {
        std::uint8_t* o = out_.room(base64_size(data.size()));
        out_.commit(static_cast<std::size_t>(base64_write(data, o) - o));
    }
    void base64(std::string_view name, std::span<const std::uint8_t> data) {
        if (data.empty()) return empty(name);
        open(name);
        base64_text(data);
        close(name);
    }
    void uuid(std::string_view name, const Uuid& id) { base64(name, id.bytes); }
    void time(std::string_view name, Time t) {
        open(name);
        std::uint8_t* o = out_.room(xml_codec::kTimeSize);
        out_.commit(static_cast<std::size_t>(xml_codec::time_write(t, o) - o));
        close(name);
    }
    template <class T, class F>
    void optional(std::string_view name, const std::optional<T>& v, F write) {
        if (v) (this->*write)(name, *v);
    }
    // Kept elements as the reader made them; characters that XML cannot carry are dropped
    // here too, whatever built the model.
    void unknown(const std::vector<SecureString>& elements) {
        for (const auto& e : elements) {
            if (is_xml_text(e.view())) {
                raw(e.view());
            } else {
                SecureString clean;
                xml_text_append(clean, e.view());
                raw(clean.view());
            }
        }
    }

    void meta(const Meta& m);
    void custom_data(const std::vector<CustomDataItem>& items);
    void times(const Times& t);
    bool group(const Group& g, int depth);
    [[gnu::noinline]] void group_fields(const Group& g);
    bool entry(const Entry& e, int depth, bool in_history);
    [[gnu::noinline]] void entry_fields(const Entry& e);

    PageBuffer& out_;
    InnerStream& stream_;
    SecureBytes masked_;  // one protected value at a time, masked by the inner stream
};

bool Writer::document(const Database& db) {
    raw(R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)");
    open("KeePassFile");
    meta(db.meta);
    open("Root");
    if (!group(db.root, 1)) return false;
    if (db.deleted_objects.empty()) {
        empty("DeletedObjects");
    } else {
        open("DeletedObjects");
        for (const DeletedObject& d : db.deleted_objects) {
            open("DeletedObject");
            uuid("UUID", d.uuid);
            time("DeletionTime", d.deletion_time);
            close("DeletedObject");
        }
        close("DeletedObjects");
    }
    close("Root");
    close("KeePassFile");
    put('\n');
    return true;
}

void Writer::meta(const Meta& m) {
    using W = Writer;
    open("Meta");
    optional("Generator", m.generator, &W::text);
    optional("SettingsChanged", m.settings_changed, &W::time);
    optional("DatabaseName", m.database_name, &W::text);
    optional("DatabaseNameChanged", m.database_name_changed, &W::time);
    optional("DatabaseDescription", m.database_description, &W::text);
    optional("DatabaseDescriptionChanged", m.database_description_changed, &W::time);
    optional("DefaultUserName", m.default_username, &W::text);
    optional("DefaultUserNameChanged", m.default_username_changed, &W::time);
    optional("MaintenanceHistoryDays", m.maintenance_history_days, &W::number<std::int32_t>);
    optional("Color", m.color, &W::text);
    optional("MasterKeyChanged", m.master_key_changed, &W::time);
    optional("MasterKeyChangeRec", m.master_key_change_rec, &W::number<std::int64_t>);
    optional("MasterKeyChangeForce", m.master_key_change_force, &W::number<std::int64_t>);
    optional("MasterKeyChangeForceOnce", m.master_key_change_force_once, &W::boolean);
    if (m.memory_protection) {
        const MemoryProtection& p = *m.memory_protection;
        open("MemoryProtection");
        boolean("ProtectTitle", p.title);
        boolean("ProtectUserName", p.username);
        boolean("ProtectPassword", p.password);
        boolean("ProtectURL", p.url);
        boolean("ProtectNotes", p.notes);
        close("MemoryProtection");
    }
    if (!m.custom_icons.empty()) {
        open("CustomIcons");
        for (const CustomIcon& icon : m.custom_icons) {
            open("Icon");
            uuid("UUID", icon.uuid);
            base64("Data", icon.data);
            optional("Name", icon.name, &W::text);
            optional("LastModificationTime", icon.last_modification, &W::time);
            close("Icon");
        }
        close("CustomIcons");
    }
    optional("RecycleBinEnabled", m.recycle_bin_enabled, &W::boolean);
    optional("RecycleBinUUID", m.recycle_bin_uuid, &W::uuid);
    optional("RecycleBinChanged", m.recycle_bin_changed, &W::time);
    optional("EntryTemplatesGroup", m.entry_templates_group, &W::uuid);
    optional("EntryTemplatesGroupChanged", m.entry_templates_group_changed, &W::time);
    optional("HistoryMaxItems", m.history_max_items, &W::number<std::int32_t>);
    optional("HistoryMaxSize", m.history_max_size, &W::number<std::int64_t>);
    optional("LastSelectedGroup", m.last_selected_group, &W::uuid);
    optional("LastTopVisibleGroup", m.last_top_visible_group, &W::uuid);
    custom_data(m.custom_data);
    unknown(m.unknown_xml);
    close("Meta");
}

void Writer::custom_data(const std::vector<CustomDataItem>& items) {
    if (items.empty()) return;
    open("CustomData");
    for (const CustomDataItem& item : items) {
        open("Item");
        text("Key", item.key);
        text("Value", item.value.view());
        optional("LastModificationTime", item.last_modification, &Writer::time);
        close("Item");
    }
    close("CustomData");
}

void Writer::times(const Times& t) {
    open("Times");
    optional("LastModificationTime", t.last_modification, &Writer::time);
    time("CreationTime", t.creation);
    time("LastAccessTime", t.last_access);
    time("ExpiryTime", t.expiry);
    boolean("Expires", t.expires);
    number("UsageCount", t.usage_count);
    time("LocationChanged", t.location_changed);
    close("Times");
}

// group() and entry() recurse; the fields are written in separate functions so that each
// level of the recursion takes little stack.
bool Writer::group(const Group& g, int depth) {
    if (depth > kMaxDepth) return false;
    open("Group");
    group_fields(g);
    for (const Entry& e : g.entries)
        if (!entry(e, depth + 1, false)) return false;
    for (const Group& child : g.groups)
        if (!group(child, depth + 1)) return false;
    close("Group");
    return true;
}

void Writer::group_fields(const Group& g) {
    uuid("UUID", g.uuid);
    text("Name", g.name);
    text("Notes", g.notes);
    number("IconID", g.icon);
    optional("CustomIconUUID", g.custom_icon, &Writer::uuid);
    times(g.times);
    boolean("IsExpanded", g.is_expanded);
    text("DefaultAutoTypeSequence", g.default_auto_type_sequence);
    nullable_bool("EnableAutoType", g.enable_auto_type);
    nullable_bool("EnableSearching", g.enable_searching);
    optional("LastTopVisibleEntry", g.last_top_visible_entry, &Writer::uuid);
    optional("PreviousParentGroup", g.previous_parent, &Writer::uuid);
    optional("Tags", g.tags, &Writer::text);
    custom_data(g.custom_data);
    unknown(g.unknown_xml);
}

bool Writer::entry(const Entry& e, int depth, bool in_history) {
    if (depth > kMaxDepth) return false;
    open("Entry");
    entry_fields(e);
    // Current entries always carry a History element, as KeePass writes them.
    if (!in_history && e.history.empty()) {
        empty("History");
    } else if (!e.history.empty()) {
        open("History");
        for (const Entry& h : e.history)
            if (!entry(h, depth + 1, true)) return false;
        close("History");
    }
    close("Entry");
    return true;
}

void Writer::entry_fields(const Entry& e) {
    uuid("UUID", e.uuid);
    number("IconID", e.icon);
    optional("CustomIconUUID", e.custom_icon, &Writer::uuid);
    text("ForegroundColor", e.foreground_color);
    text("BackgroundColor", e.background_color);
    text("OverrideURL", e.override_url);
    optional("QualityCheck", e.quality_check, &Writer::boolean);
    text("Tags", e.tags);
    optional("PreviousParentGroup", e.previous_parent, &Writer::uuid);
    times(e.times);
    const std::vector<bool> repeated = repeated_keys(e.strings);
    for (std::size_t i = 0; i < e.strings.size(); ++i) {
        const StringField& f = e.strings[i];
        if (!repeated.empty() && repeated[i]) continue;
        open("String");
        text("Key", f.key);
        if (!f.protect) {
            text("Value", f.value.view());
        } else if (f.value.empty()) {
            raw(R"(<Value Protected="True"/>)");
        } else {
            raw(R"(<Value Protected="True">)");
            masked_.assign(f.value.data(), f.value.data() + f.value.size());
            stream_.apply(masked_);
            base64_text(masked_);
            close("Value");
        }
        close("String");
    }
    for (const BinaryRef& b : e.binaries) {
        open("Binary");
        text("Key", b.key);
        raw(fmt::format(R"(<Value Ref="{}"/>)", b.ref));
        close("Binary");
    }
    open("AutoType");
    boolean("Enabled", e.auto_type.enabled);
    number("DataTransferObfuscation", e.auto_type.obfuscation);
    optional("DefaultSequence", e.auto_type.default_sequence, &Writer::text);
    for (const AutoTypeAssociation& a : e.auto_type.associations) {
        open("Association");
        text("Window", a.window);
        text("KeystrokeSequence", a.sequence);
        close("Association");
    }
    close("AutoType");
    custom_data(e.custom_data);
    unknown(e.unknown_xml);
}

std::size_t estimate(const Group& g, int depth) {
    std::size_t size = 1024;
    if (depth > kMaxDepth) return size;
    for (const Entry& e : g.entries) {
        size += 1500 + 120 * e.strings.size();
        for (const StringField& f : e.strings) size += f.value.size() * 4 / 3 + f.key.size();
        size += e.history.size() * 1500;
    }
    for (const Group& child : g.groups) size += estimate(child, depth + 1);
    return size;
}

}  // namespace

Result<void> write_xml(const Database& db, InnerStream& stream, PageBuffer& out) {
    try {
        out.reserve(out.size() + estimate(db.root, 1));
        Writer writer(out, stream);
        if (!writer.document(db))
            return fail(Errc::Write, fmt::format("groups or entries nested deeper than {} levels", kMaxDepth));
        return {};
    } catch (const std::bad_alloc&) {
        return fail(Errc::NoMemory, "out of memory writing the XML document");
    } catch (const std::exception& e) {
        return fail(Errc::Write, fmt::format("XML document: {}", e.what()));
    }
}

Result<SecureBytes> write_xml(const Database& db, InnerStream& stream) {
    PageBuffer out;
    if (auto r = write_xml(db, stream, out); !r) return std::unexpected(r.error());
    try {
        return SecureBytes(out.data(), out.data() + out.size());
    } catch (const std::bad_alloc&) {
        return fail(Errc::NoMemory, "out of memory writing the XML document");
    }
}

}  // namespace kdbx
