#include "kdbx/xml_pull.h"

#include "kdbx/utf8.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kdbx {
namespace {

enum : std::uint8_t {
    kTextStop = 1,   // ends a plain run of text: < & \r NUL
    kSpace = 2,      // space \t \n \r
    kNameStart = 4,  // letters, _ : and every byte above 127
    kName = 8,       // kNameStart, digits, - .
    kAttrStop = 16,  // ends a plain run of an attribute value: & \r \n \t " ' NUL
};

constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned c : {'<', '&', '\r', '\0'}) t[c] |= kTextStop;
    for (unsigned c : {' ', '\t', '\n', '\r'}) t[c] |= kSpace;
    for (unsigned c : {'&', '\r', '\n', '\t', '"', '\'', '\0'}) t[c] |= kAttrStop;
    for (unsigned c = 0; c < 256; ++c) {
        const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 128;
        if (start) t[c] |= kNameStart | kName;
        if ((c >= '0' && c <= '9') || c == '-' || c == '.') t[c] |= kName;
    }
    return t;
}();

bool is(char c, std::uint8_t cls) { return (kClass[static_cast<unsigned char>(c)] & cls) != 0; }

// Scans for the first byte that is (`Stop`) or is not (!`Stop`) one of `Set`, 16 bytes at a
// time where there are 16: runs of text and of formatting whitespace have lengths that a
// byte loop mispredicts at every end.
template <bool Stop, char... Set>
[[gnu::always_inline]] inline char* scan(char* s, const char* end, std::uint8_t cls) {
    if (s < end && is(*s, cls) == Stop) return s;  // most scans end at once
#if defined(__SSE2__)
    while (end - s >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i hit = _mm_setzero_si128();
        ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Set)))), ...);
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (!Stop) bits = ~bits & 0xFFFFu;
        if (bits != 0) return s + __builtin_ctz(bits);
        s += 16;
    }
#endif
    while (s < end && is(*s, cls) != Stop) ++s;
    return s;
}

// Writes the UTF-8 form of a character reference's value; one that names no character (NUL,
// a surrogate, beyond U+10FFFF) writes U+FFFD. Never longer than the reference it replaces.
char* put_utf8(char* out, std::uint32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    return utf8_encode(c, out);
}

}  // namespace

template <bool Stop, char... Set>
char* XmlPull::scan_arriving(char* s, std::uint8_t cls) {
    while (s == end_ && more()) s = scan<Stop, Set...>(s, end_, cls);
    return s;
}

template <bool Stop, char... Set>
[[gnu::always_inline]] inline char* XmlPull::scan_to(char* s, std::uint8_t cls) {
    s = scan<Stop, Set...>(s, end_, cls);
    if (s < end_ || !more_) [[likely]] return s;
    return scan_arriving<Stop, Set...>(s, cls);
}

[[gnu::always_inline]] inline char* XmlPull::skip_space(char* s) {
    return scan_to<false, ' ', '\t', '\n', '\r'>(s, kSpace);
}

bool XmlPull::wait_for(const char* s, std::size_t n) {
    while (static_cast<std::size_t>(end_ - s) < n)
        if (!more()) return false;
    return true;
}

bool XmlPull::more() {
    if (!more_) return false;
    const std::size_t had = static_cast<std::size_t>(end_ - begin_);
    const std::size_t now = more_(had);
    if (now <= had) {
        more_ = nullptr;  // complete
        return false;
    }
    end_ = begin_ + now;
    return true;
}

// Decodes the reference at `s` (on its '&') to `out`; false leaves it as literal text, as
// an undeclared entity is. `s` moves past what was decoded.
bool XmlPull::entity(const char*& s, char*& out) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    if (have(s, 2) && s[1] == '#') {
        const bool hex = have(s, 3) && s[2] == 'x';
        const char* p = s + (hex ? 3 : 2);
        std::uint32_t value = 0;
        const char* digits = p;
        for (; have(p, 1) && *p != ';'; ++p) {
            unsigned d = 0;
            const char c = *p;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') d = static_cast<unsigned>((c | 0x20) - 'a' + 10);
            else return false;
            value = value * (hex ? 16 : 10) + d;
            if (value > 0x10FFFF) value = 0x110000;  // stays out of range however many digits follow
        }
        if (p == end_ || p == digits) return false;
        out = put_utf8(out, value);
        s = p + 1;
        return true;
    }
    for (const auto& [name, c] : kNamed) {
        if (starts(s, name)) {
            *out++ = c;
            s += name.size();
            return true;
        }
    }
    return false;
}

// Decodes text in place from `s` up to `stop` (or a NUL, or the end), where `s` is left: the
// references, and line ends as '\n' (as ' ' in an attribute value, with tabs and newlines).
// Returns the end of the decoded text.
char* XmlPull::decode(char*& s, char stop, bool attribute) {
    s = attribute ? scan_to<true, '&', '\r', '\n', '\t', '"', '\'', '\0'>(s, kAttrStop)
                  : scan_to<true, '<', '&', '\r', '\0'>(s, kTextStop);
    char* out = s;
    // Runs to the end of what is there when each begins; an arriving document's end may have
    // moved meanwhile, or may move on.
    for (;;) {
        const char* const end = end_;
        while (s < end && *s != stop && *s != '\0') {
            const char c = *s;
            if (c == '&') {
                const char* in = s;
                if (entity(in, out)) {
                    s = const_cast<char*>(in);
                    continue;
                }
                *out++ = *s++;
            } else if (c == '\r') {
                *out++ = attribute ? ' ' : '\n';
                ++s;
                if (have(s, 1) && *s == '\n') ++s;
            } else if (attribute && (c == '\n' || c == '\t')) {
                *out++ = ' ';
                ++s;
            } else {
                *out++ = *s++;
            }
        }
        if (s < end_ ? (*s == stop || *s == '\0') : !more()) break;
    }
    return out;
}

char* XmlPull::name_end(char* s) {
    for (;;) {
        while (s < end_ && is(*s, kName)) ++s;
        if (s < end_ || !more_ || !more()) return s;
    }
}

XmlPull::XmlPull(std::span<std::uint8_t> buffer, More more)
    : begin_(reinterpret_cast<char*>(buffer.data())), p_(begin_), end_(begin_ + buffer.size()), mark_(begin_),
      more_(std::move(more)) {
    if (starts(p_, "\xEF\xBB\xBF")) p_ += 3;  // a byte order mark
    open_.reserve(64);
    attributes_.reserve(8);
}

XmlPull::XmlPull(std::span<std::uint8_t> buffer, std::size_t at, std::string_view outer_name, std::size_t outer,
                 More arriving)
    : begin_(reinterpret_cast<char*>(buffer.data())), p_(begin_ + at), end_(begin_ + buffer.size()), mark_(p_),
      seen_root_(true), outer_(outer), more_(std::move(arriving)) {
    open_.reserve(outer + 64);
    open_.assign(outer, Open{outer_name.data(), static_cast<std::uint32_t>(outer_name.size()), 2});
    attributes_.reserve(8);
}

bool XmlPull::next_is(std::string_view markup) {
    if (stopped_ || pending_end_) return false;
    return starts(skip_space(p_), markup);
}

void XmlPull::resume(std::size_t at, std::size_t closed, More arriving) {
    open_.resize(open_.size() - closed);
    if (!open_.empty()) open_.back().content = 2;  // it holds the elements read before `at`
    p_ = begin_ + at;
    mark_ = p_;
    pending_end_ = after_start_ = after_markup_ = false;
    more_ = std::move(arriving);
    while (end_ < p_ && more()) {
    }
}

std::optional<std::string_view> XmlPull::attribute(std::string_view name) const {
    for (const Attribute& a : attributes_)
        if (a.name == name) return a.value;
    return std::nullopt;
}

XmlPull::Event XmlPull::fail(const char* at, std::string_view what) {
    mark_ = at;
    error_ = what;
    stopped_ = true;
    return Event::Error;
}

void XmlPull::child_added(bool is_text) {
    if (open_.empty()) return;
    std::uint8_t& c = open_.back().content;
    c = is_text && c == 0 ? 1 : 2;
}

XmlPull::Leaf XmlPull::leaf_text(std::string_view& text) {
    if (!after_start_ || stopped_ || pending_end_) return Leaf::NotLeaf;
    char* const s = scan_to<true, '<', '&', '\r', '\0'>(p_, kTextStop);
    if (!have(s, 2) || *s != '<' || s[1] != '/') return Leaf::NotLeaf;
    after_start_ = false;
    // Whitespace alone is kept here, as it is all the element holds.
    text = text_ = std::string_view(p_, static_cast<std::size_t>(s - p_));
    p_ = s;
    mark_ = s;
    return end_tag() == Event::End ? Leaf::Taken : Leaf::Error;
}


XmlPull::Event XmlPull::next() {
    after_start_ = false;
    if (stopped_) return error_.empty() ? Event::Done : Event::Error;
    if (pending_end_) {
        pending_end_ = false;
        open_.pop_back();
        return Event::End;
    }
    for (;;) {
        if (p_ >= end_ && !more()) {
            mark_ = p_;
            if (!open_.empty()) return fail(p_, "an element is not closed at the end of the document");
            if (!seen_root_) return fail(p_, "no document element");
            stopped_ = true;
            return Event::Done;
        }
        if (*p_ != '<') {
            // Formatting whitespace before markup is passed over here, as text_run would drop it.
            if (is(*p_, kSpace)) {
                char* const s = skip_space(p_);
                if (s == end_ || (*s == '<' && !keeps_space(s))) {
                    p_ = s;
                    continue;
                }
            }
            const Event e = text_run();
            if (e == Event::Text && open_.empty()) continue;  // outside the document element
            if (e == Event::Done) continue;                   // formatting whitespace
            return e;
        }
        mark_ = p_;
        const char c = peek(1);
        after_markup_ = false;
        if (c == '/') return end_tag();
        if (c == '!' || c == '?') {
            const Event e = markup();
            after_markup_ = !open_.empty();
            if (e == Event::Done) continue;  // a comment or processing instruction
            return e;
        }
        if (is(c, kNameStart)) return start_tag();
        return fail(p_, "bad markup");
    }
}

// Returns Done for whitespace that is dropped.
XmlPull::Event XmlPull::text_run() {
    char* s = p_;
    mark_ = s;
    s = skip_space(s);
    if (s == end_ || (*s == '<' && !keeps_space(s))) {
        p_ = s;
        return Event::Done;
    }
    s = p_;
    char* const out = decode(s, '<', false);
    if (s < end_ && *s == '\0') return fail(s, "NUL character");
    text_ = std::string_view(p_, static_cast<std::size_t>(out - p_));
    p_ = s;
    child_added(true);
    return Event::Text;
}

// Decodes the value in place up to the closing quote; tabs and line ends read as spaces.
bool XmlPull::attribute_value(char quote, std::string_view& out) {
    char* s = p_;
    char* const w = decode(s, quote, true);
    if (s >= end_ || *s != quote) return false;
    out = std::string_view(p_, static_cast<std::size_t>(w - p_));
    p_ = s + 1;
    return true;
}

XmlPull::Event XmlPull::start_tag() {
    const char* const tag = p_;
    char* s = name_end(p_ + 1);
    name_ = std::string_view(p_ + 1, static_cast<std::size_t>(s - p_ - 1));
    p_ = s;
    attributes_.clear();
    for (;;) {
        const char* before = p_;
        p_ = skip_space(p_);
        if (p_ >= end_) return fail(tag, "a start tag is not closed");
        if (*p_ == '>') {
            ++p_;
            break;
        }
        if (*p_ == '/') {
            if (peek(1) != '>') return fail(p_, "bad start tag");
            p_ += 2;
            pending_end_ = true;
            break;
        }
        if (p_ == before || !is(*p_, kNameStart)) return fail(p_, "bad attribute");
        const char* const name = p_;
        p_ = name_end(p_);
        const std::string_view attr_name(name, static_cast<std::size_t>(p_ - name));
        p_ = skip_space(p_);
        if (p_ >= end_ || *p_ != '=') return fail(name, "attribute without a value");
        ++p_;
        p_ = skip_space(p_);
        if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return fail(name, "attribute value not in quotes");
        const char quote = *p_++;
        std::string_view value;
        if (!attribute_value(quote, value)) return fail(name, "attribute value not closed");
        attributes_.push_back({attr_name, value});
    }
    seen_root_ = true;
    child_added(false);
    open_.push_back({name_.data(), static_cast<std::uint32_t>(name_.size()), 0});
    mark_ = tag;
    after_start_ = true;
    return Event::Start;
}

XmlPull::Event XmlPull::end_tag() {
    const char* const tag = p_;
    if (open_.empty()) return fail(tag, "an end tag without its start tag");
    // The name can only be the open element's: compared in place rather than scanned first.
    const Open& open = open_.back();
    const char* const name = p_ + 2;
    char* s = p_ + 2;
    if (!have(s, open.size)) return fail(tag, "bad end tag");
    for (std::uint32_t i = 0; i < open.size; ++i)
        if (s[i] != open.name[i]) return fail(tag, "an end tag does not match its start tag");
    s += open.size;
    if (have(s, 1) && is(*s, kName)) return fail(tag, "an end tag does not match its start tag");
    s = skip_space(s);
    if (s >= end_ || *s != '>') return fail(tag, "bad end tag");
    name_ = std::string_view(name, open.size);
    if (open_.size() <= outer_) --outer_;
    open_.pop_back();
    p_ = s + 1;
    return Event::End;
}

// Comments, CDATA, a document type declaration, processing instructions. Returns Done for
// what is skipped.
XmlPull::Event XmlPull::markup() {
    const char* const tag = p_;
    const auto find = [&](const char* from, std::string_view what) -> char* {
        for (const char* s = from;;) {
            const auto* hit = static_cast<const char*>(std::memchr(s, what[0], static_cast<std::size_t>(end_ - s)));
            if (!hit) {
                s = end_;
                if (!more()) return nullptr;
                continue;
            }
            if (!have(hit, what.size())) return nullptr;
            if (std::memcmp(hit, what.data(), what.size()) == 0) return const_cast<char*>(hit);
            s = hit + 1;
        }
    };
    if (p_[1] == '?') {
        if (!is(peek(2), kNameStart)) return fail(tag, "bad processing instruction");
        char* close = find(p_ + 2, "?>");
        if (!close) return fail(tag, "a processing instruction is not closed");
        p_ = close + 2;
        return Event::Done;
    }
    if (starts(p_, "<!--")) {
        char* close = find(p_ + 4, "-->");
        if (!close) return fail(tag, "a comment is not closed");
        p_ = close + 3;
        return Event::Done;
    }
    if (starts(p_, "<![CDATA[")) {
        char* const body = p_ + 9;
        char* close = find(body, "]]>");
        if (!close) return fail(tag, "a CDATA section is not closed");
        char* w = body;
        for (char* s = body; s < close;) {
            if (*s == '\r') {
                *w++ = '\n';
                ++s;
                if (s < close && *s == '\n') ++s;
            } else if (*s == '\0') {
                return fail(s, "NUL character");
            } else {
                *w++ = *s++;
            }
        }
        p_ = close + 3;
        if (open_.empty()) return Event::Done;
        text_ = std::string_view(body, static_cast<std::size_t>(w - body));
        child_added(false);
        return Event::CData;
    }
    if (starts(p_, "<!DOCTYPE")) {
        stopped_ = true;
        error_ = "a document type declaration";
        return Event::Doctype;
    }
    return fail(tag, "bad markup");
}

}  // namespace kdbx
