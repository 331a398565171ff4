// Reads the inner XML document into the model.
//
// The document is read once, front to back, by the pull reader, which decodes text in place
// in the caller's wiping buffer: plain values live there and in the model only. Protected
// values are unmasked in document order, which is the order of this walk; a large document's
// later part, read on a helper thread at the same time (AheadRead), is unmasked with the inner
// stream moved on to where that part starts.
#include "kdbx/gzip.h"
#include "kdbx/helper_thread.h"
#include "kdbx/utf8.h"
#include "kdbx/xml.h"
#include "kdbx/xml_chars.h"
#include "kdbx/base64.h"
#include "kdbx/xml_codec.h"
#include "kdbx/xml_pull.h"
#include "kdbx/xml_split.h"
#include "kdbx/stack_scrub.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <charconv>
#include <cstring>
#include <map>
#include <unordered_set>
#include <new>

namespace kdbx {
namespace {

using Event = XmlPull::Event;

// Nesting of groups (and of entries inside history) beyond this is refused: the walk is
// recursive, and no real database comes near it. Other elements nest as deep as they like:
// they are skipped or kept without recursion.
constexpr int kMaxDepth = 2000;
// A part read ahead: how deep it may nest below the group holding its split (so that the whole
// stays within kMaxDepth), and how many groups' ends it may climb past.
constexpr int kAheadDepth = 64;
constexpr std::size_t kAheadLevels = 64;

// Element names against the ones this reader knows: a comparison of known size, inlined.
template <std::size_t N>
bool is(std::string_view name, const char (&known)[N]) {
    return name.size() == N - 1 && std::memcmp(name.data(), known, N - 1) == 0;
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

// Escapes for raw XML, dropping what XML cannot carry (see xml_text_append): text escapes
// & < > and CR (a literal one would read as LF); attribute values escape & < " and tab and line
// ends (a literal one would read as a space).
void escaped_append(SecureString& out, std::string_view s, bool attribute) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        const auto c = static_cast<unsigned char>(s[i]);
        std::string_view with;
        if (c >= 0x80) {
            const Utf8Step step = utf8_step(s, i);
            i += step.size;
            if (!step.valid) with = kReplacementCharacter;
            else if (is_xml_char(step.c)) continue;
        } else {
            ++i;
            if (c == '&') with = "&amp;";
            else if (c == '<') with = "&lt;";
            else if (c == '>' && !attribute) with = "&gt;";
            else if (c == '"' && attribute) with = "&quot;";
            else if (c == '\r') with = "&#13;";
            else if (c == '\t' && attribute) with = "&#9;";
            else if (c == '\n' && attribute) with = "&#10;";
            else if (c >= 0x20 || c == '\t' || c == '\n') continue;
        }
        out.append(s.substr(run, start - run));
        out.append(with);
        run = i;
    }
    out.append(s.substr(run));
}

// A name split at its colon, as namespaces read it: a prefix and a local part, each a name
// without a colon. False when the name is not of that form.
bool qualified_name(std::string_view name, std::string_view& prefix, std::string_view& local) {
    const std::size_t colon = name.find(':');
    prefix = colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
    local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (local.find(':') != std::string_view::npos) return false;
    return is_xml_name(local) && (colon == std::string_view::npos || is_xml_name(prefix));
}

// Drops every item whose key a later item of the list repeats, as KeePass reads such a list
// (the later replaces the earlier): no key is written twice.
template <class T>
void keep_last_of_each_key(std::vector<T>& items) {
    if (items.size() < 2) return;
    if (items.size() <= 64) {
        // The common case, a few fields, without allocating.
        std::uint64_t repeated = 0;
        for (std::size_t i = 0; i + 1 < items.size(); ++i)
            for (std::size_t j = i + 1; j < items.size(); ++j)
                if (items[i].key == items[j].key) {
                    repeated |= std::uint64_t{1} << i;
                    break;
                }
        if (repeated == 0) return;
        std::size_t i = 0;
        std::erase_if(items, [&](const T&) { return (repeated >> i++) & 1; });
        return;
    }
    std::vector<bool> repeated(items.size());
    std::unordered_set<std::string_view> later;
    for (std::size_t i = items.size(); i-- > 0;) repeated[i] = !later.insert(items[i].key).second;
    std::size_t i = 0;
    std::erase_if(items, [&](const T&) { return repeated[i++]; });
}

// Whether a namespace declaration's value is an absolute URI that every namespace-aware reader
// takes (a scheme, then URI characters with well-formed escapes, at most one fragment);
// namespace readers refuse a document whose declaration is not a URI. libxml2 checks the value
// with each '&' held as "&#38;", so an ampersand counts as a fragment mark too.
bool namespace_uri(std::string_view uri) {
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    std::size_t i = 0;
    if (uri.empty() || !alpha(uri[0])) return false;
    while (i < uri.size() && (alpha(uri[i]) || (uri[i] >= '0' && uri[i] <= '9') || uri[i] == '+' || uri[i] == '-' || uri[i] == '.'))
        ++i;
    if (i == uri.size() || uri[i] != ':') return false;
    bool fragment = false;
    for (++i; i < uri.size(); ++i) {
        const char c = uri[i];
        if (alpha(c) || (c >= '0' && c <= '9') || std::string_view("-._~!$'()*+,;=:@/?").find(c) != std::string_view::npos)
            continue;
        if (c == '%' && i + 2 < uri.size() && hex(uri[i + 1]) && hex(uri[i + 2])) {
            i += 2;
            continue;
        }
        if ((c == '#' || c == '&') && !fragment) {
            fragment = true;
            continue;
        }
        return false;
    }
    return true;
}

// The part of a document that a helper thread read from its split on: the content of the group
// holding the split, then of each parent in turn as the end tags came.
struct AheadPart {
    struct Level {
        std::vector<Entry> entries;
        std::vector<Group> groups;
    };
    std::vector<Level> levels;
    std::size_t end = 0;          // after the last element taken: where reading goes on
    std::size_t given_back = 0;   // the helper gave back what it was done with before this
    std::uint64_t stream_at = 0;  // the inner stream's position that the helper started from
    bool ok = false;
};

class AheadRead;

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

class Reader {
public:
    Reader(XmlPull& pull, InnerStream& stream, const XmlReadOptions& options, Database& db)
        : pull_(pull), stream_(stream), options_(options), db_(db) {}

    Result<void> run();

    // The reading thread, with a helper reading the later part.
    void read_with(AheadRead* ahead) { ahead_ = ahead; }
    // The helper: reads from a split on, stopping when `stop` is set.
    bool read_part(AheadPart& out, const std::atomic<bool>& stop, std::size_t after_split);

private:
    // Failures. The first one is kept; every reading function returns false once there is one.
    bool bad(std::string detail, Errc code = Errc::Damaged) {
        if (!error_) error_ = Error{code, std::move(detail), 0, 0, {}, {}};
        return false;
    }
    bool bad_value(std::string_view name) { return bad(fmt::format("bad value of XML element {}", name)); }
    bool malformed(Event e) {
        if (e == Event::Doctype) return bad("XML document declares a DTD");
        if (e == Event::Done) return bad(fmt::format("XML document: unexpected end at offset {}", pull_.offset()));
        return bad(fmt::format("XML document: {} at offset {}", pull_.error(), pull_.offset()));
    }

    // Reads the current element's children through its end tag, calling `child` on the start
    // of each child element; `child` reads that element through its end. Text between them is
    // not this element's content and is passed over.
    template <class F>
    bool children(F&& child) {
        for (;;) {
            const Event e = pull_.next();
            if (e == Event::Start) {
                if (!child(pull_.name())) return false;
                // A part read ahead ended this element (and maybe its parents) already.
                if (unwind_ != 0) [[unlikely]] {
                    --unwind_;
                    return true;
                }
            } else if (e == Event::End) {
                return true;
            } else if (e != Event::Text && e != Event::CData) {
                return malformed(e);
            }
        }
    }
    // Passes over the current element and everything in it. Protected values in it still take
    // their bytes of the inner stream (in the order they end), so that every protected value
    // after them is unmasked right, as readers that unmask every one in document order do.
    bool skip();
    // The current element and everything in it as XML text, for elements the model does not
    // know: attributes and text escaped again, an empty element as <a/>. An element or
    // attribute that a namespace-aware reader would refuse (a name that is not an XML name or
    // not UTF-8, an undeclared prefix, a repeated attribute) is left out, an element with its
    // content. A protected value in it is kept in clear, without its Protected mark: readers
    // that pass over unknown elements and readers that unmask every protected value then agree
    // on where the inner stream stands.
    bool raw(std::vector<SecureString>& into);
    // A protected value's bytes, unmasked: its text read as base64, through its end tag.
    // `valid` is false when the text is not base64 (then nothing is taken from the stream).
    bool protected_bytes(SecureBytes& out, bool& valid);
    // The namespace declarations of the kept elements that are open, innermost last.
    struct Binding {
        std::string_view prefix;
        std::string_view uri;
    };
    // Checks the current start tag for raw(): false when the element is left out; otherwise
    // the attributes to keep are in `kept_attributes_` and its declarations are added to
    // `bindings`.
    bool fragment_start(std::vector<Binding>& bindings, bool without_protected);
    void fragment_tag(SecureString& out) const;

    // The current element's text: its text and CDATA joined, nested elements skipped, always
    // valid UTF-8 (bytes that are not read as U+FFFD: other programs write such files, and
    // every later use of the text relies on it) of characters XML can carry (the others are
    // dropped, as the writer would drop them). The view lasts until the next call.
    bool text(std::string_view& out) {
        std::string_view first;
        switch (pull_.leaf_text(first)) {
        case XmlPull::Leaf::Taken:
            out = clean_text(first);
            return true;
        case XmlPull::Leaf::Error:
            return malformed(Event::Error);
        case XmlPull::Leaf::NotLeaf:
            break;
        }
        int parts = 0;
        for (;;) {
            const Event e = pull_.next();
            if (e == Event::Text || e == Event::CData) {
                if (parts == 1) {
                    scratch_.clear();
                    scratch_.append(first);
                }
                if (parts == 0) first = pull_.text();
                else scratch_.append(pull_.text());
                ++parts;
            } else if (e == Event::Start) {
                if (!skip()) return false;
            } else if (e == Event::End) {
                break;
            } else {
                return malformed(e);
            }
        }
        out = clean_text(parts > 1 ? scratch_.view() : first);
        return true;
    }
    std::string_view clean_text(std::string_view text) {
        if (is_printable_ascii(text) || is_xml_text(text)) return text;
        repaired_.clear();
        xml_text_append(repaired_, text);
        return repaired_.view();
    }

    // Numbers, booleans and times: an empty element leaves the field as it is (its default, or
    // absent), as KeePass reads it; any other text that does not parse is refused.
    template <class T>
    bool number(std::string_view name, T& out) {
        std::string_view t;
        if (!text(t)) return false;
        return parse_number(name, trimmed(t), out);
    }
    template <class T>
    bool parse_number(std::string_view name, std::string_view s, T& out) {
        if (s.empty()) return true;
        const char* end = s.data() + s.size();
        auto [p, ec] = std::from_chars(s.data(), end, out);
        if (ec != std::errc{} || p != end) return bad_value(name);
        return true;
    }
    template <class T>
    bool number(std::string_view name, std::optional<T>& out) {
        std::string_view t;
        if (!text(t)) return false;
        t = trimmed(t);
        if (t.empty()) return true;
        T v{};
        if (!parse_number(name, t, v)) return false;
        out = v;
        return true;
    }
    bool parse_boolean(std::string_view name, std::string_view t, std::optional<bool>& out) {
        if (trimmed(t).empty()) return true;
        auto v = parse_bool(t);
        if (!v) return bad_value(name);
        out = *v;
        return true;
    }
    bool boolean(std::string_view name, std::optional<bool>& out) {
        std::string_view t;
        return text(t) && parse_boolean(name, t, out);
    }
    bool boolean(std::string_view name, bool& out) {
        std::optional<bool> v;
        if (!boolean(name, v)) return false;
        if (v) out = *v;
        return true;
    }
    // "true", "false" or "null" (inherit); empty counts as null.
    bool nullable_bool(std::string_view name, std::optional<bool>& out) {
        std::string_view t;
        if (!text(t)) return false;
        const std::string_view s = trimmed(t);
        if (s.empty() || iequals(s, "null")) {
            out.reset();
            return true;
        }
        return parse_boolean(name, s, out);
    }
    bool time(std::string_view name, std::optional<Time>& out) {
        std::string_view t;
        if (!text(t)) return false;
        if (trimmed(t).empty()) return true;
        auto parsed = xml_codec::parse_time(t);
        if (!parsed) return bad_value(name);
        out = *parsed;
        return true;
    }
    bool time(std::string_view name, Time& out) {
        std::optional<Time> t;
        if (!time(name, t)) return false;
        if (t) out = *t;
        return true;
    }
    bool decode(std::string_view name, std::string_view t, SecureBytes& out) {
        if (!base64_decode(t, out)) return bad_value(name);
        return true;
    }
    bool bytes(std::string_view name, SecureBytes& out) {
        std::string_view t;
        return text(t) && decode(name, t, out);
    }
    // An empty UUID element reads as the nil UUID, as peers write it.
    bool uuid(std::string_view name, Uuid& out) {
        std::string_view t;
        if (!text(t)) return false;
        std::array<std::uint8_t, 16> raw{};
        const auto n = base64_decode(t, raw);
        if (!n) {
            SecureBytes whole;  // too long, or not base64 at all?
            if (!decode(name, t, whole)) return false;
            return bad(fmt::format("bad UUID size in XML element {}", name));
        }
        if (*n != 0 && *n != raw.size()) return bad(fmt::format("bad UUID size in XML element {}", name));
        out.bytes = raw;
        return true;
    }
    bool uuid(std::string_view name, std::optional<Uuid>& out) {
        Uuid id;
        if (!uuid(name, id)) return false;
        out = id;
        return true;
    }
    bool string(std::string& out) {
        std::string_view t;
        if (!text(t)) return false;
        out.assign(t);
        return true;
    }
    bool string(SecureString& out) {
        std::string_view t;
        if (!text(t)) return false;
        out = SecureString(t);
        return true;
    }
    bool string(std::optional<std::string>& out) {
        std::string_view t;
        if (!text(t)) return false;
        out.emplace(t);
        return true;
    }

    // Read as the value will be written: without what XML cannot carry (a value that reads as
    // a boolean has none of it).
    bool attr_true(std::string_view name) const {
        const auto a = pull_.attribute(name);
        if (!a) return false;
        if (const auto v = parse_bool(*a)) return *v;
        return cleaned_true(*a);
    }
    [[gnu::noinline]] static bool cleaned_true(std::string_view value) {
        return !is_xml_text(value) && parse_bool(xml_text(value)).value_or(false);
    }

    bool meta();
    [[gnu::noinline]] bool meta_field(std::string_view name);
    bool header_hash();
    bool memory_protection(MemoryProtection& out);
    bool custom_icons();
    bool custom_data(std::vector<CustomDataItem>& out);
    bool meta_binaries();
    bool binary_content(std::string_view name, Binary& out);
    bool times(Times& out);
    bool root(bool& have_root);
    bool group(Group& out, int depth);
    [[gnu::noinline]] bool group_field(std::string_view name, Group& out);
    bool entry(Entry& out, int depth);
    bool behind();
    void give_back_before(std::size_t at);
    bool take_part(int depth);
    bool at_split(std::size_t offset) const;
    void reading_at(std::size_t offset);
    [[gnu::noinline]] bool entry_field(std::string_view name, Entry& out);
    bool string_field(Entry& out);
    bool binary_ref(Entry& out);
    bool auto_type(AutoType& out);
    bool deleted_objects();

    XmlPull& pull_;
    InnerStream& stream_;
    const XmlReadOptions& options_;
    Database& db_;
    std::optional<Error> error_;
    SecureString scratch_;
    SecureString repaired_;
    SecureBytes unmasked_;  // a protected value outside a field (passed over, or kept in clear)
    std::size_t inflate_budget_ = options_.inflate_limit;  // left for compressed attachments
    std::size_t behind_ = 0;  // the document before this was handed to done_with
    std::map<std::uint32_t, std::uint32_t> pool_index_;  // KDBX 3.1: Meta/Binaries ID -> index
    std::vector<std::size_t> kept_attributes_;            // fragment_start's choice
    // Reading in two parts: the groups being read, outermost first; how many of them a part read
    // ahead has ended; the helper reading ahead (on the reading thread); and on the helper's,
    // whether it is to stop, and the depth it may reach.
    std::vector<Group*> path_;
    std::size_t unwind_ = 0;
    AheadRead* ahead_ = nullptr;
    const std::atomic<bool>* stop_ = nullptr;
    int max_depth_ = kMaxDepth;
};

bool Reader::skip() {
    const std::size_t depth = pull_.depth();
    struct Open {
        std::size_t depth;  // of a protected value
        std::size_t text;   // where its text starts in `gathered`
    };
    std::vector<Open> open;
    std::string gathered;  // base64 of masked bytes: nothing to keep secret
    const auto enter = [&] {
        if (is(pull_.name(), "Value") && attr_true("Protected")) open.push_back({pull_.depth(), gathered.size()});
    };
    enter();
    for (;;) {
        const Event e = pull_.next();
        if (e == Event::Start) {
            enter();
        } else if (e == Event::Text || e == Event::CData) {
            if (!open.empty() && pull_.depth() == open.back().depth) gathered.append(pull_.text());
        } else if (e == Event::End) {
            if (!open.empty() && pull_.depth() < open.back().depth) {
                if (base64_decode(std::string_view(gathered).substr(open.back().text), unmasked_))
                    stream_.apply(unmasked_);
                gathered.resize(open.back().text);
                open.pop_back();
            }
            if (pull_.depth() < depth) return true;
        } else {
            return malformed(e);
        }
    }
}

bool Reader::protected_bytes(SecureBytes& out, bool& valid) {
    std::string_view t;
    if (!text(t)) return false;
    valid = base64_decode(t, out);
    if (valid) stream_.apply(out);
    return true;
}

bool Reader::fragment_start(std::vector<Binding>& bindings, bool without_protected) {
    const auto attributes = pull_.attributes();
    const std::size_t outer = bindings.size();
    kept_attributes_.clear();
    std::string_view prefix, local;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const XmlPull::Attribute& a = attributes[i];
        if (without_protected && a.name == "Protected") continue;
        if (!qualified_name(a.name, prefix, local)) continue;
        if (std::any_of(kept_attributes_.begin(), kept_attributes_.end(),
                        [&](std::size_t k) { return attributes[k].name == a.name; }))
            continue;
        if (a.name == "xmlns" || prefix == "xmlns") {
            const std::string_view declared = prefix.empty() ? std::string_view{} : local;
            // The reserved prefixes keep their own namespaces, and a prefix cannot be undeclared.
            const bool sound = declared != "xmlns" && a.value != kXmlnsNamespace &&
                               (declared == "xml") == (a.value == kXmlNamespace) &&
                               (declared.empty() ? a.value.empty() || namespace_uri(a.value) : namespace_uri(a.value));
            if (!sound) continue;
            bindings.push_back({declared, a.value});
        }
        kept_attributes_.push_back(i);
    }
    const auto bound = [&](std::string_view p) -> std::optional<std::string_view> {
        if (p == "xml") return kXmlNamespace;
        for (auto b = bindings.rbegin(); b != bindings.rend(); ++b)
            if (b->prefix == p) return b->uri.empty() ? std::nullopt : std::optional(b->uri);
        return std::nullopt;
    };
    if (!qualified_name(pull_.name(), prefix, local) || prefix == "xmlns" || (!prefix.empty() && !bound(prefix))) {
        bindings.resize(outer);
        return false;
    }
    // Prefixed attributes need a declared prefix, and no two may name the same attribute.
    std::vector<std::pair<std::string_view, std::string_view>> expanded;
    std::erase_if(kept_attributes_, [&](std::size_t k) {
        const std::string_view n = attributes[k].name;
        if (!qualified_name(n, prefix, local) || prefix.empty() || prefix == "xmlns") return false;
        const auto uri = bound(prefix);
        if (!uri) return true;
        if (std::find(expanded.begin(), expanded.end(), std::pair(*uri, local)) != expanded.end()) return true;
        expanded.emplace_back(*uri, local);
        return false;
    });
    return true;
}

void Reader::fragment_tag(SecureString& out) const {
    out.append("<");
    out.append(pull_.name());
    for (const std::size_t k : kept_attributes_) {
        const XmlPull::Attribute& a = pull_.attributes()[k];
        out.append(" ");
        out.append(a.name);
        out.append("=\"");
        escaped_append(out, a.value, true);
        out.append("\"");
    }
}

bool Reader::raw(std::vector<SecureString>& into) {
    SecureString out;
    std::vector<Binding> bindings;
    std::vector<std::size_t> scopes;  // where each open kept element's declarations start
    bool open_tag = false;  // the last start tag's '>' (or "/>") is not written yet
    const std::size_t depth = pull_.depth();
    // A start tag inside (or at the top of) the fragment; false only on a failure.
    const auto start = [&] {
        const bool is_protected = is(pull_.name(), "Value") && attr_true("Protected");
        const std::size_t scope = bindings.size();
        if (!fragment_start(bindings, is_protected)) return skip();
        if (!is_protected) {
            if (open_tag) out.append(">");
            fragment_tag(out);
            scopes.push_back(scope);
            open_tag = true;
            return true;
        }
        // Its clear text, as a plain value; one whose text is not base64 is left out.
        SecureString tag;
        fragment_tag(tag);
        bindings.resize(scope);
        SecureBytes plain;
        bool valid = false;
        if (!protected_bytes(plain, valid)) return false;
        if (!valid) return true;
        if (open_tag) out.append(">");
        open_tag = false;
        out.append(tag.view());
        if (plain.empty()) {
            out.append("/>");
        } else {
            out.append(">");
            escaped_append(out, std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()), false);
            out.append("</Value>");
        }
        return true;
    };
    if (!start()) return false;
    if (scopes.empty()) {
        // Left out whole, or a protected value written whole.
        if (!out.empty()) into.push_back(std::move(out));
        return true;
    }
    for (;;) {
        const Event e = pull_.next();
        if (e == Event::End) {
            if (open_tag) {
                out.append("/>");
            } else {
                out.append("</");
                out.append(pull_.name());
                out.append(">");
            }
            open_tag = false;
            bindings.resize(scopes.back());
            scopes.pop_back();
            if (pull_.depth() < depth) {
                into.push_back(std::move(out));
                return true;
            }
            continue;
        }
        if (e == Event::Start) {
            if (!start()) return false;
            continue;
        }
        if (e != Event::Text && e != Event::CData) return malformed(e);
        if (open_tag) out.append(">");
        open_tag = false;
        if (e == Event::Text) {
            escaped_append(out, pull_.text(), false);
        } else {
            out.append("<![CDATA[");
            xml_text_append(out, pull_.text());
            out.append("]]>");
        }
    }
}

Result<void> Reader::run() {
    Event e = pull_.next();
    while (e == Event::Text || e == Event::CData) e = pull_.next();
    if (e != Event::Start) {
        malformed(e);
        return std::unexpected(std::move(*error_));
    }
    if (!is(pull_.name(), "KeePassFile")) return fail(Errc::Damaged, "XML document is not a KeePassFile");

    db_.meta = Meta{};
    db_.root = Group{};
    db_.deleted_objects.clear();
    bool have_root = false;
    children([&](std::string_view name) {
        if (is(name, "Meta")) return meta();
        if (is(name, "Root")) return root(have_root);
        return skip();
    });
    // What follows the document element must still be well-formed XML, and no DTD.
    while (!error_) {
        e = pull_.next();
        if (e == Event::Done) break;
        if (e == Event::Doctype || e == Event::Error) malformed(e);
    }
    if (error_) return std::unexpected(std::move(*error_));
    if (!have_root) return fail(Errc::Damaged, "XML document has no root group");
    return {};
}

bool Reader::root(bool& have_root) {
    return children([&](std::string_view name) {
        if (is(name, "Group") && !have_root) {
            have_root = true;
            return group(db_.root, 1);
        }
        if (is(name, "DeletedObjects")) return deleted_objects();
        return skip();
    });
}

bool Reader::meta() {
    return children([&](std::string_view name) { return meta_field(name); });
}

bool Reader::meta_field(std::string_view n) {
    Meta& m = db_.meta;
    if (is(n, "Generator")) return string(m.generator);
    if (is(n, "HeaderHash")) return header_hash();
    if (is(n, "SettingsChanged")) return time(n, m.settings_changed);
    if (is(n, "DatabaseName")) return string(m.database_name);
    if (is(n, "DatabaseNameChanged")) return time(n, m.database_name_changed);
    if (is(n, "DatabaseDescription")) return string(m.database_description);
    if (is(n, "DatabaseDescriptionChanged")) return time(n, m.database_description_changed);
    if (is(n, "DefaultUserName")) return string(m.default_username);
    if (is(n, "DefaultUserNameChanged")) return time(n, m.default_username_changed);
    if (is(n, "MaintenanceHistoryDays")) return number(n, m.maintenance_history_days);
    if (is(n, "Color")) return string(m.color);
    if (is(n, "MasterKeyChanged")) return time(n, m.master_key_changed);
    if (is(n, "MasterKeyChangeRec")) return number(n, m.master_key_change_rec);
    if (is(n, "MasterKeyChangeForce")) return number(n, m.master_key_change_force);
    if (is(n, "MasterKeyChangeForceOnce")) return boolean(n, m.master_key_change_force_once);
    if (is(n, "MemoryProtection")) return memory_protection(m.memory_protection.emplace());
    if (is(n, "CustomIcons")) return custom_icons();
    if (is(n, "RecycleBinEnabled")) return boolean(n, m.recycle_bin_enabled);
    if (is(n, "RecycleBinUUID")) return uuid(n, m.recycle_bin_uuid);
    if (is(n, "RecycleBinChanged")) return time(n, m.recycle_bin_changed);
    if (is(n, "EntryTemplatesGroup")) return uuid(n, m.entry_templates_group);
    if (is(n, "EntryTemplatesGroupChanged")) return time(n, m.entry_templates_group_changed);
    if (is(n, "LastSelectedGroup")) return uuid(n, m.last_selected_group);
    if (is(n, "LastTopVisibleGroup")) return uuid(n, m.last_top_visible_group);
    if (is(n, "HistoryMaxItems")) return number(n, m.history_max_items);
    if (is(n, "HistoryMaxSize")) return number(n, m.history_max_size);
    if (is(n, "CustomData")) return custom_data(m.custom_data);
    // KDBX 4 takes its pool from the inner header; a stray Meta/Binaries is kept as it is.
    if (is(n, "Binaries") && options_.major < 4) return meta_binaries();
    return raw(m.unknown_xml);
}

bool Reader::header_hash() {
    SecureBytes hash;
    if (!bytes("HeaderHash", hash)) return false;
    if (!options_.header_hash.empty() &&
        !std::equal(hash.begin(), hash.end(), options_.header_hash.begin(), options_.header_hash.end()))
        return bad("header hash in the XML document does not match the header");
    return true;
}

bool Reader::memory_protection(MemoryProtection& out) {
    return children([&](std::string_view n) {
        if (is(n, "ProtectTitle")) return boolean(n, out.title);
        if (is(n, "ProtectUserName")) return boolean(n, out.username);
        if (is(n, "ProtectPassword")) return boolean(n, out.password);
        if (is(n, "ProtectURL")) return boolean(n, out.url);
        if (is(n, "ProtectNotes")) return boolean(n, out.notes);
        return skip();
    });
}

bool Reader::custom_icons() {
    return children([&](std::string_view icon) {
        if (!is(icon, "Icon")) return skip();
        CustomIcon& out = db_.meta.custom_icons.emplace_back();
        return children([&](std::string_view n) {
            if (is(n, "UUID")) return uuid(n, out.uuid);
            if (is(n, "Data")) {
                SecureBytes data;
                if (!bytes(n, data)) return false;
                out.data.assign(data.begin(), data.end());
                return true;
            }
            if (is(n, "Name")) return string(out.name);
            if (is(n, "LastModificationTime")) return time(n, out.last_modification);
            return skip();
        });
    });
}

bool Reader::custom_data(std::vector<CustomDataItem>& out) {
    const bool ok = children([&](std::string_view item) {
        if (!is(item, "Item")) return skip();
        CustomDataItem& d = out.emplace_back();
        return children([&](std::string_view n) {
            if (is(n, "Key")) return string(d.key);
            if (is(n, "LastModificationTime")) return time(n, d.last_modification);
            if (!is(n, "Value")) return skip();
            if (!attr_true("Protected")) return string(d.value);
            // Not a place for a protected value, but it takes its bytes of the stream all the
            // same, and is kept (and written) in clear.
            bool valid = false;
            if (!protected_bytes(unmasked_, valid)) return false;
            if (!valid) return bad_value(n);
            d.value.clear();
            xml_text_append(d.value, std::string_view(reinterpret_cast<const char*>(unmasked_.data()), unmasked_.size()));
            return true;
        });
    });
    keep_last_of_each_key(out);
    return ok;
}

// A binary's base64 content: Protected="True" is unmasked with the inner stream (and is
// never compressed, as KeePass writes it), Compressed="True" is gzip. An empty element is an
// empty attachment whatever its attributes say: peers write empty compressed ones so.
bool Reader::binary_content(std::string_view name, Binary& out) {
    const bool is_protected = attr_true("Protected");
    const bool compressed = attr_true("Compressed");
    if (!bytes(name, out.data)) return false;
    if (is_protected) {
        stream_.apply(out.data);
        out.protect = true;
    } else if (compressed && !out.data.empty()) {
        // All attachments of a document share one budget: several bombs must not add up.
        auto inflated = gunzip(out.data, inflate_budget_);
        if (!inflated)
            return bad(fmt::format("attachment in XML element {}: {}", name, inflated.error().detail),
                       inflated.error().code == Errc::TooLarge ? Errc::TooLarge : Errc::Damaged);
        inflate_budget_ -= inflated->size();
        out.data = std::move(*inflated);
    }
    return true;
}

bool Reader::meta_binaries() {
    std::vector<std::pair<std::uint32_t, Binary>> pool;
    const bool ok = children([&](std::string_view n) {
        if (!is(n, "Binary")) return skip();
        std::uint32_t id = 0;
        const std::string_view id_text = trimmed(pull_.attribute("ID").value_or(""));
        auto [p, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
        if (ec != std::errc{} || p != id_text.data() + id_text.size() || id_text.empty())
            return bad("bad ID of XML element Binary");
        Binary bin;
        if (!binary_content(n, bin)) return false;
        pool.emplace_back(id, std::move(bin));
        return true;
    });
    if (!ok) return false;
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

bool Reader::times(Times& out) {
    return children([&](std::string_view n) {
        if (is(n, "LastModificationTime")) return time(n, out.last_modification);
        if (is(n, "CreationTime")) return time(n, out.creation);
        if (is(n, "LastAccessTime")) return time(n, out.last_access);
        if (is(n, "ExpiryTime")) return time(n, out.expiry);
        if (is(n, "Expires")) return boolean(n, out.expires);
        if (is(n, "UsageCount")) return number(n, out.usage_count);
        if (is(n, "LocationChanged")) return time(n, out.location_changed);
        return skip();
    });
}

// group() and entry() recurse; the fields are read in separate functions so that each level
// of the recursion takes little stack.
bool Reader::group(Group& g, int depth) {
    if (depth > max_depth_) return bad(fmt::format("groups nested deeper than {} levels", kMaxDepth));
    path_.push_back(&g);
    const bool ok = children([&](std::string_view n) {
        if (is(n, "Entry")) return entry(g.entries.emplace_back(), depth + 1) && behind();
        if (is(n, "Group")) {
            if (ahead_ && at_split(pull_.offset())) return take_part(depth);
            return group(g.groups.emplace_back(), depth + 1);
        }
        return group_field(n, g);
    });
    path_.pop_back();
    return ok;
}

// Between entries nothing read holds a view into the document but the open elements' names:
// the rest of what was read is handed to `done_with`, a few MiB at a time.
bool Reader::behind() {
    constexpr std::size_t kStep = std::size_t{4} << 20;
    if (stop_ && stop_->load(std::memory_order_relaxed)) return bad("stopped");
    const std::size_t at = pull_.offset();
    if (ahead_) reading_at(at);
    if (options_.done_with && at - behind_ >= kStep) give_back_before(at);
    return true;
}

void Reader::give_back_before(std::size_t at) {
    if (!options_.done_with || at <= behind_) return;
    std::size_t from = behind_;
    pull_.open_names([&](std::size_t name, std::size_t size) {
        if (name + size <= from || name >= at) return;
        if (name > from) options_.done_with(from, name);
        from = name + size;
    });
    if (from < at) options_.done_with(from, at);
    behind_ = at;
}

bool Reader::group_field(std::string_view n, Group& g) {
    if (is(n, "UUID")) return uuid(n, g.uuid);
    if (is(n, "Name")) return string(g.name);
    if (is(n, "Notes")) return string(g.notes);
    if (is(n, "IconID")) return number(n, g.icon);
    if (is(n, "CustomIconUUID")) return uuid(n, g.custom_icon);
    if (is(n, "Times")) return times(g.times);
    if (is(n, "IsExpanded")) return boolean(n, g.is_expanded);
    if (is(n, "DefaultAutoTypeSequence")) return string(g.default_auto_type_sequence);
    if (is(n, "EnableAutoType")) return nullable_bool(n, g.enable_auto_type);
    if (is(n, "EnableSearching")) return nullable_bool(n, g.enable_searching);
    if (is(n, "LastTopVisibleEntry")) return uuid(n, g.last_top_visible_entry);
    if (is(n, "PreviousParentGroup")) return uuid(n, g.previous_parent);
    if (is(n, "Tags")) return string(g.tags);
    if (is(n, "CustomData")) return custom_data(g.custom_data);
    return raw(g.unknown_xml);
}

bool Reader::entry(Entry& e, int depth) {
    if (depth > max_depth_) return bad(fmt::format("entries nested deeper than {} levels", kMaxDepth));
    e.strings.reserve(5);  // the standard fields, which nearly every entry has
    const bool ok = children([&](std::string_view n) {
        if (!is(n, "History")) return entry_field(n, e);
        return children([&](std::string_view h) {
            if (!is(h, "Entry")) return skip();
            return entry(e.history.emplace_back(), depth + 1);
        });
    });
    keep_last_of_each_key(e.strings);
    keep_last_of_each_key(e.binaries);
    return ok;
}

bool Reader::entry_field(std::string_view n, Entry& e) {
    if (is(n, "String")) return string_field(e);
    if (is(n, "UUID")) return uuid(n, e.uuid);
    if (is(n, "Times")) return times(e.times);
    if (is(n, "Binary")) return binary_ref(e);
    if (is(n, "AutoType")) return auto_type(e.auto_type);
    if (is(n, "IconID")) return number(n, e.icon);
    if (is(n, "CustomIconUUID")) return uuid(n, e.custom_icon);
    if (is(n, "ForegroundColor")) return string(e.foreground_color);
    if (is(n, "BackgroundColor")) return string(e.background_color);
    if (is(n, "OverrideURL")) return string(e.override_url);
    if (is(n, "Tags")) return string(e.tags);
    if (is(n, "QualityCheck")) return boolean(n, e.quality_check);
    if (is(n, "PreviousParentGroup")) return uuid(n, e.previous_parent);
    if (is(n, "CustomData")) return custom_data(e.custom_data);
    return raw(e.unknown_xml);
}

bool Reader::string_field(Entry& e) {
    StringField& f = e.strings.emplace_back();
    return children([&](std::string_view n) {
        if (is(n, "Key")) return string(f.key);
        if (!is(n, "Value")) return skip();
        if (attr_true("Protected")) {
            // Decoded and unmasked in the value's own storage, so that the clear bytes are never
            // anywhere else.
            std::string_view t;
            if (!text(t)) return false;
            const auto raw = f.value.overwrite(t.size() / 4 * 3);
            const auto decoded = base64_decode(t, raw);
            if (!decoded) return bad_value(n);
            f.value.truncate(*decoded);
            stream_.apply(raw.first(*decoded));
            if (first_invalid_utf8(f.value.view()) != std::string_view::npos) {
                SecureString repaired;
                utf8_lossy_append(repaired, f.value.view());
                f.value = std::move(repaired);
            }
            f.protect = true;
            return true;
        }
        const bool protect = attr_true("ProtectInMemory");
        std::string_view t;
        if (!text(t)) return false;
        f.value = SecureString(t);
        f.protect = protect;
        return true;
    });
}

// <Binary><Key/><Value Ref="n"/></Binary>. A value without Ref holds the bytes itself (old
// KeePass 2 files); they join the pool and the entry refers to them there. In KDBX 3.1 a Ref
// is an ID of Meta/Binaries; one that is not there is damage (taken as a pool index it could
// name another attachment's bytes).
bool Reader::binary_ref(Entry& e) {
    BinaryRef& r = e.binaries.emplace_back();
    return children([&](std::string_view n) {
        if (is(n, "Key")) return string(r.key);
        if (!is(n, "Value")) return skip();
        if (const auto ref = pull_.attribute("Ref")) {
            const std::string_view s = trimmed(*ref);
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), r.ref);
            if (ec != std::errc{} || p != s.data() + s.size() || s.empty()) return bad("bad Ref of XML element Binary");
            if (options_.major < 4) {
                const auto it = pool_index_.find(r.ref);
                if (it == pool_index_.end())
                    return bad(fmt::format("attachment reference {} is not in Meta/Binaries", r.ref));
                r.ref = it->second;
            }
            return skip();
        }
        // Its place in the pool depends on what came before: not for a part read ahead.
        if (stop_) return bad("an attachment held in the document, read ahead");
        Binary bin;
        if (!binary_content(n, bin)) return false;
        r.ref = static_cast<std::uint32_t>(db_.binaries.size());
        db_.binaries.push_back(std::move(bin));
        return true;
    });
}

bool Reader::auto_type(AutoType& a) {
    return children([&](std::string_view n) {
        if (is(n, "Enabled")) return boolean(n, a.enabled);
        if (is(n, "DataTransferObfuscation")) return number(n, a.obfuscation);
        if (is(n, "DefaultSequence")) return string(a.default_sequence);
        if (!is(n, "Association")) return skip();
        AutoTypeAssociation& as = a.associations.emplace_back();
        bool have_window = false, have_sequence = false;  // the first of each counts
        return children([&](std::string_view c) {
            if (is(c, "Window") && !have_window) {
                have_window = true;
                return string(as.window);
            }
            if (is(c, "KeystrokeSequence") && !have_sequence) {
                have_sequence = true;
                return string(as.sequence);
            }
            return skip();
        });
    });
}

bool Reader::deleted_objects() {
    return children([&](std::string_view d) {
        if (!is(d, "DeletedObject")) return skip();
        DeletedObject& o = db_.deleted_objects.emplace_back();
        return children([&](std::string_view n) {
            if (is(n, "UUID")) return uuid(n, o.uuid);
            if (is(n, "DeletionTime")) return time(n, o.deletion_time);
            return skip();
        });
    });
}

// ---- Reading a large document in two parts at once ----
//
// A helper thread looks for a group's start tag some way into the arriving document, counts
// what the protected values before it take of the inner stream, and reads on from there: the
// groups and entries that follow, in the group holding the tag and in its parents as their end
// tags come, up to where the document holds anything else. The reading thread reads up to the
// tag, checks both guesses (that the tag starts a group it is reading, and that the inner stream
// stands where the helper started it), puts the helper's part into its groups and reads on
// where the helper stopped. It reads nothing past the tag before that: the helper decodes its
// part in place and gives back its pages, so a document whose guesses fail is read again.
class AheadRead {
public:
    AheadRead(std::span<std::uint8_t> buffer, const XmlReadOptions& options)
        : buffer_(buffer), options_(options), ahead_(*options.ahead),
          from_(std::max(ahead_.from ? ahead_.from : ahead_.size / 2, buffer.size())) {}
    ~AheadRead() { stop(); }
    AheadRead(const AheadRead&) = delete;
    AheadRead& operator=(const AheadRead&) = delete;

    bool start() {
        try {
            thread_ = start_beside([this] { run(); });
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }
    void stop() {
        stop_.store(true, std::memory_order_relaxed);
        if (thread_.joinable()) thread_.join();
    }

    // The reading thread's `more`: never past the split's tag while the helper's part is not
    // taken, and nothing past where a split is looked for until one is chosen.
    std::size_t more(std::size_t have) {
        std::size_t limit = SIZE_MAX;
        {
            std::unique_lock lock(mu_);
            changed_.wait(lock, [&] { return state_ != State::Choosing || have < from_; });
            if (state_ == State::Choosing) limit = from_;
            if (state_ == State::Chosen) limit = split_.load(std::memory_order_relaxed) + kSplitTag.size();
        }
        if (have >= limit) return have;
        return std::min(options_.more(have), limit);
    }
    bool at_split(std::size_t offset) const { return offset == split_.load(std::memory_order_relaxed); }
    // Where the reading thread has got to, now and then.
    void reading_at(std::size_t offset) { reader_at_.store(offset, std::memory_order_relaxed); }
    std::size_t split() const { return split_.load(std::memory_order_relaxed); }
    AheadPart& join() {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return finished_; });
        return part_;
    }
    void taken() {
        const std::lock_guard lock(mu_);
        state_ = State::Taken;
    }
    // After the read: whether the helper read a part that was not taken.
    bool spoilt() {
        stop();
        const std::lock_guard lock(mu_);
        return state_ == State::Chosen;
    }

private:
    enum class State : std::uint8_t { Choosing, Chosen, Off, Taken };

    void decide(State state, std::size_t split) {
        {
            const std::lock_guard lock(mu_);
            state_ = state;
            split_.store(split, std::memory_order_relaxed);
        }
        changed_.notify_all();
    }
    // Finds the split and the stream's position there, waiting for the document as it comes;
    // `have` ends as how much of it is there.
    bool choose(std::size_t& split, std::uint64_t& stream_at, std::size_t& have) {
        ProtectedCount count;
        std::optional<std::size_t> at;
        std::size_t search = SIZE_MAX;
        const std::size_t last = ahead_.size / 8 * 7;  // a split beyond this gains too little
        have = buffer_.size();
        for (;;) {
            if (stop_.load(std::memory_order_relaxed)) return false;
            const std::string_view doc(reinterpret_cast<const char*>(buffer_.data()), have);
            if (search == SIZE_MAX && have > from_) {
                // Halfway between the reading thread and the end, so that the two parts take
                // about as long: later than from_ when the inflate lagged behind the reader.
                search = from_;
                if (!ahead_.from) search = std::max(from_, std::min((ahead_.size + reader_at_.load()) / 2, last));
            }
            if (!at && search != SIZE_MAX && have > search) {
                at = split_point(doc, search);
                if (!at && have >= kSplitTag.size()) search = std::max(search, have - kSplitTag.size() + 1);
                if (at ? *at > last : search > last) return false;
            }
            const auto scanned = count.scan(doc, at ? *at : from_);
            if (scanned == ProtectedCount::Scan::Unknown) return false;
            if (at && scanned == ProtectedCount::Scan::Done) {
                split = *at;
                stream_at = count.bytes();
                return true;
            }
            const std::size_t now = ahead_.more(have);
            if (now <= have) return false;
            have = now;
        }
    }
    void run() noexcept {
        std::size_t split = 0, have = 0;
        std::uint64_t stream_at = 0;
        bool chosen = false;
        try {
            chosen = choose(split, stream_at, have);
        } catch (const std::exception&) {
            chosen = false;
        }
        decide(chosen ? State::Chosen : State::Off, chosen ? split : SIZE_MAX);
        if (chosen) {
            try {
                auto stream = ahead_.stream_at(stream_at);
                XmlReadOptions options = options_;
                options.more = ahead_.more;
                options.done_with = ahead_.done_with;
                options.ahead.reset();
                // The helper starts inside the groups that hold the split: the split tag's element.
                const std::string_view group = kSplitTag.substr(1, kSplitTag.size() - 2);
                XmlPull pull({buffer_.data(), have}, split, group, kAheadLevels, options.more);
                Database unused;
                Reader reader(pull, *stream, options, unused);
                part_.stream_at = stream_at;
                part_.ok = reader.read_part(part_, stop_, split + kSplitTag.size());
            } catch (const std::exception&) {
                part_.ok = false;
            }
            scrub_stack_below();
        }
        {
            const std::lock_guard lock(mu_);
            finished_ = true;
        }
        changed_.notify_all();
    }

    std::span<std::uint8_t> buffer_;
    const XmlReadOptions& options_;
    const XmlReadAhead& ahead_;
    const std::size_t from_;  // past what the reading thread was given at the start
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> reader_at_{0};
    std::mutex mu_;
    std::condition_variable changed_;
    State state_ = State::Choosing;
    // Set before the reading thread may read past from_, which it asks for under the lock.
    std::atomic<std::size_t> split_{SIZE_MAX};
    bool finished_ = false;
    AheadPart part_;
    std::thread thread_;
};

bool Reader::at_split(std::size_t offset) const { return ahead_->at_split(offset); }

void Reader::reading_at(std::size_t offset) { ahead_->reading_at(offset); }

bool Reader::read_part(AheadPart& out, const std::atomic<bool>& stop, std::size_t after_split) {
    stop_ = &stop;
    max_depth_ = kAheadDepth;
    behind_ = after_split;
    out.levels.emplace_back();
    for (;;) {
        out.end = pull_.at();
        out.given_back = behind_;
        if (stop.load(std::memory_order_relaxed)) return bad("stopped");
        const std::size_t level = out.levels.size() - 1;
        // Depths count from the group holding the split, and fall by one for each parent.
        const int depth = 1 - static_cast<int>(level);
        if (pull_.next_is(kSplitTag)) {
            if (pull_.next() != Event::Start) return malformed(Event::Error);
            if (!group(out.levels[level].groups.emplace_back(), depth)) return false;
        } else if (pull_.next_is("<Entry>")) {
            if (pull_.next() != Event::Start) return malformed(Event::Error);
            if (!entry(out.levels[level].entries.emplace_back(), depth) || !behind()) return false;
        } else if (level + 1 < kAheadLevels && pull_.next_is("</Group>")) {
            if (pull_.next() != Event::End) return malformed(Event::Error);
            out.levels.emplace_back();
        } else {
            return true;
        }
    }
}

// At the split's tag, in the group at `depth`: the helper's part goes into the groups being
// read, and reading goes on after it.
bool Reader::take_part(int depth) {
    AheadPart& part = ahead_->join();
    const std::size_t closed = part.levels.size() - 1;
    const auto empty = [](const AheadPart::Level& l) { return l.entries.empty() && l.groups.empty(); };
    // The levels past the groups being read are the root's content: none of its elements fit.
    const bool fits = part.ok && part.stream_at == stream_.position() && depth <= kMaxDepth - kAheadDepth &&
                      closed <= path_.size() && (closed < path_.size() || empty(part.levels.back()));
    if (!fits) return bad("the document's later part, read ahead, does not fit");
    for (std::size_t j = 0; j < part.levels.size() && j < path_.size(); ++j) {
        Group& into = *path_[path_.size() - 1 - j];
        AheadPart::Level& level = part.levels[j];
        into.entries.insert(into.entries.end(), std::make_move_iterator(level.entries.begin()),
                            std::make_move_iterator(level.entries.end()));
        into.groups.insert(into.groups.end(), std::make_move_iterator(level.groups.begin()),
                           std::make_move_iterator(level.groups.end()));
    }
    const std::size_t split = ahead_->split();
    ahead_->taken();
    pull_.resume(part.end, 1 + closed, [a = ahead_](std::size_t have) { return a->more(have); });
    unwind_ = closed;
    give_back_before(split);
    if (options_.done_with && part.given_back < part.end) options_.done_with(part.given_back, part.end);
    behind_ = std::max(behind_, part.end);
    return true;
}

}  // namespace

Result<void> read_xml(std::span<const std::uint8_t> xml, InnerStream& stream, const XmlReadOptions& options,
                      Database& db) {
    try {
        SecureBytes buffer(xml.begin(), xml.end());
        return read_xml_in_place(buffer, stream, options, db);
    } catch (const std::bad_alloc&) {
        return fail(Errc::NoMemory, "out of memory reading the XML document");
    }
}

Result<void> read_xml_in_place(std::span<std::uint8_t> buffer, InnerStream& stream, const XmlReadOptions& options,
                               Database& db) {
    try {
        // Two parts are worth reading for a large KDBX 4 document still arriving (KDBX 3.1's
        // attachments refer to a pool read before them).
        std::unique_ptr<AheadRead> ahead;
        if (options.ahead && options.more && options.major >= 4) {
            ahead = std::make_unique<AheadRead>(buffer, options);
            if (!ahead->start()) ahead.reset();
        }
        XmlPull pull(buffer, ahead ? XmlPull::More([a = ahead.get()](std::size_t have) { return a->more(have); })
                                   : options.more);
        Reader reader(pull, stream, options, db);
        reader.read_with(ahead.get());
        auto read = reader.run();
        if (ahead && ahead->spoilt() && options.ahead->read_again) *options.ahead->read_again = true;
        return read;
    } catch (const std::bad_alloc&) {
        return fail(Errc::NoMemory, "out of memory reading the XML document");
    } catch (const std::exception& e) {
        return fail(Errc::Damaged, fmt::format("XML document: {}", e.what()));
    }
}

}  // namespace kdbx
