// A streaming XML reader: the document is read once, front to back, as a sequence of events,
// with no tree and no allocation per node.
//
// Text and attribute values are decoded in place in the caller's buffer (the five predefined
// entities, character references, line ends), so every view it hands out points into that
// buffer and stays valid while the buffer lives; a buffer that wipes itself wipes them all.
// A document may also be read while it arrives: the reader then asks for more whenever it has
// read all that is present, and reads exactly as it would read the whole document at once.
//
// Comments and processing instructions (the XML declaration among them) are skipped; a
// document type declaration is reported and never read. Whitespace-only text is kept as the
// whole content of an element (a value of spaces) and beside CDATA sections, comments and
// processing instructions (where it is part of a value's text); between tags it is formatting
// and dropped. Text outside the document element is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kdbx {

class XmlPull {
public:
    enum class Event : std::uint8_t {
        Start,    // an element's start tag: name() and attributes(); <a/> gives Start then End
        End,      // an element's end: name()
        Text,     // character data: text()
        CData,    // a CDATA section: text()
        Doctype,  // a document type declaration starts here; reading stops
        Done,     // the end of a well-formed document
        Error,    // malformed: error() and offset(); reading stops
    };
    struct Attribute {
        std::string_view name;
        std::string_view value;
    };

    // For a document still arriving: waits until it holds more than `have` bytes, or is
    // complete, and answers how many it holds. The bytes come after those given, in the same
    // memory.
    using More = std::function<std::size_t(std::size_t have)>;

    explicit XmlPull(std::span<std::uint8_t> buffer, More more = {});
    // Reads on from offset `at` of `buffer` as the content of `outer` elements named
    // `outer_name` whose start tags lie before it and are not read: for a second reader that
    // reads a later part of a document beside the first. Their end tags end them as usual.
    XmlPull(std::span<std::uint8_t> buffer, std::size_t at, std::string_view outer_name, std::size_t outer,
            More arriving);

    Event next();

    // Right after an element's Start: when all the element holds is text without references,
    // line ends to normalise or NUL, reads that text and the element's end tag at once, which
    // is what next() would give as Text (none when empty) and End. Error when the end tag is
    // bad, as next() would report it. NotLeaf reads nothing: next() then goes on as usual.
    enum class Leaf : std::uint8_t { Taken, NotLeaf, Error };
    Leaf leaf_text(std::string_view& text);

    // Whether the next markup, after formatting whitespace, is exactly `markup`; reads nothing.
    bool next_is(std::string_view markup);
    // Where reading stands: after the last event's markup.
    std::size_t at() const { return static_cast<std::size_t>(p_ - begin_); }
    // Goes on from `at`, where a second reader that started inside this reader's open elements
    // left off after an element's end, with the innermost `closed` of them ended before it.
    void resume(std::size_t at, std::size_t closed, More arriving);

    std::string_view name() const { return name_; }
    std::string_view text() const { return text_; }
    std::span<const Attribute> attributes() const { return attributes_; }
    // The first attribute of that name of the current start tag.
    std::optional<std::string_view> attribute(std::string_view name) const;
    // Elements open after the last event: a Start counts its element, an End no longer does.
    std::size_t depth() const { return open_.size(); }
    // Calls f(offset, size) for the name of each open element, outermost first: the views that
    // end tags are matched against, which must stay as they are while their elements are open.
    template <class F>
    void open_names(F&& f) const {
        for (std::size_t i = outer_; i < open_.size(); ++i)
            f(static_cast<std::size_t>(open_[i].name - begin_), std::size_t{open_[i].size});
    }
    // Where the last event's markup starts, or where the error was found.
    std::size_t offset() const { return static_cast<std::size_t>(mark_ - begin_); }
    std::string_view error() const { return error_; }

private:
    struct Open {
        const char* name;
        std::uint32_t size;
        std::uint8_t content;  // 0: nothing yet, 1: one text, 2: more (a child, CDATA, more text)
    };

    Event fail(const char* at, std::string_view what);
    Event start_tag();
    Event end_tag();
    Event markup();  // <! and <?
    Event text_run();
    // Whitespace alone, up to the markup at `s`, is character data when it is all that an
    // element holds (the element's end follows, and nothing but at most one text came before)
    // or when it stands beside a CDATA section, a comment or a processing instruction; between
    // tags it is formatting.
    [[gnu::always_inline]] bool keeps_space(const char* s) {
        if (open_.empty()) return false;
        const char c = have(s, 2) ? s[1] : '\0';
        if (c != '/') return after_markup_ || c == '!' || c == '?';
        return after_markup_ || open_.back().content != 2;
    }
    bool attribute_value(char quote, std::string_view& out);
    void child_added(bool is_text);
    char peek(std::size_t ahead) { return have(p_, ahead + 1) ? p_[ahead] : '\0'; }

    // More of an arriving document: false when it is complete (or was given whole).
    bool more();
    // Whether `n` bytes from `s` are there, waiting for them while the document arrives.
    bool have(const char* s, std::size_t n) {
        if (static_cast<std::size_t>(end_ - s) >= n) [[likely]] return true;
        return more_ && wait_for(s, n);
    }
    [[gnu::cold, gnu::noinline]] bool wait_for(const char* s, std::size_t n);
    bool starts(const char* s, std::string_view what) {
        return have(s, what.size()) && std::memcmp(s, what.data(), what.size()) == 0;
    }
    // The first byte from `s` that is (Stop) or is not (!Stop) one of `Set`, or the end.
    template <bool Stop, char... Set>
    char* scan_to(char* s, std::uint8_t cls);
    template <bool Stop, char... Set>
    [[gnu::cold, gnu::noinline]] char* scan_arriving(char* s, std::uint8_t cls);
    char* skip_space(char* s);
    char* name_end(char* s);  // past the name's bytes
    bool entity(const char*& s, char*& out);
    char* decode(char*& s, char stop, bool attribute);

    char* begin_;
    char* p_;
    char* end_;
    const char* mark_;
    std::vector<Open> open_;
    std::vector<Attribute> attributes_;
    std::string_view name_;
    std::string_view text_;
    std::string_view error_;
    bool pending_end_ = false;  // the End of a <a/> comes next
    bool after_start_ = false;  // the last event was a Start
    bool after_markup_ = false; // a CDATA section, comment or PI inside an element came last
    bool seen_root_ = false;
    bool stopped_ = false;
    std::size_t outer_ = 0;  // open elements whose start tags were not read (the first ones)
    More more_;  // empty for a document given whole, and once an arriving one is complete
};

}  // namespace kdbx
