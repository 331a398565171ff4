// A streaming XML reader: the document is read once, front to back, as a sequence of events,
// with no tree and no allocation per node.
//
// Text and attribute values are decoded in place in the caller's buffer (the five predefined
// entities, character references, line ends), so every view it hands out points into that
// buffer and stays valid while the buffer lives; a buffer that wipes itself wipes them all.
// Comments and processing instructions (the XML declaration among them) are skipped; a
// document type declaration is reported and never read. Whitespace-only text is kept only as
// the whole content of an element (a value of spaces); elsewhere it is formatting and dropped.
// Text outside the document element is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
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

    explicit XmlPull(std::span<std::uint8_t> buffer);

    Event next();

    // Right after an element's Start: when all the element holds is text without references,
    // line ends to normalise or NUL, reads that text and the element's end tag at once, which
    // is what next() would give as Text (none when empty) and End. Error when the end tag is
    // bad, as next() would report it. NotLeaf reads nothing: next() then goes on as usual.
    enum class Leaf : std::uint8_t { Taken, NotLeaf, Error };
    Leaf leaf_text(std::string_view& text);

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
        for (const Open& o : open_) f(static_cast<std::size_t>(o.name - begin_), std::size_t{o.size});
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
    bool attribute_value(char quote, std::string_view& out);
    void child_added(bool is_text);
    char peek(std::size_t ahead) const { return p_ + ahead < end_ ? p_[ahead] : '\0'; }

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
    bool seen_root_ = false;
    bool stopped_ = false;
};

}  // namespace kdbx
