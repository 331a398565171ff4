/*
 * Parses file text through the SAX interface of nlohmann's parser, so that repeated keys survive
 * and depth is limited while the tree is built. Parser events fill the tree through a stack of
 * open containers; a handler returning false stops the parse. parse_file_text then turns the
 * builder's recorded state into one reason followed by a place.
 */
#include "app/json/file_text.h"

#include "app/json/fault_place.h"

#include <exception>
#include <fmt/format.h>

#include <vector>

namespace app {
namespace {

using Members = std::vector<std::pair<const std::string, OJson>>;

// Builds an OJson from parser events, appending every member (repeated keys included) in the
// order of the text.
class FileTextBuilder {
public:
    using number_integer_t = OJson::number_integer_t;
    using number_unsigned_t = OJson::number_unsigned_t;
    using number_float_t = OJson::number_float_t;
    using string_t = OJson::string_t;
    using binary_t = OJson::binary_t;

    static constexpr std::size_t kMaxDepth = 128;

    explicit FileTextBuilder(OJson& root) : root_(root) {}

    bool null() { return put(OJson(nullptr)); }
    bool boolean(bool b) { return put(OJson(b)); }
    bool number_integer(number_integer_t n) { return put(OJson(n)); }
    bool number_unsigned(number_unsigned_t n) { return put(OJson(n)); }
    bool number_float(number_float_t d, const string_t&) { return put(OJson(d)); }
    bool string(string_t& s) { return put(OJson(std::move(s))); }
    bool binary(binary_t&) { return put(OJson(nullptr)); }
    bool start_object(std::size_t) { return open(OJson::object()); }
    bool key(string_t& k) {
        // Appends to the vector beneath the object type, since an insert by key would not keep a
        // repeated one.
        auto& members = static_cast<Members&>(stack_.back()->get_ref<OJson::object_t&>());
        members.emplace_back(std::move(k), OJson());
        // Valid until the next member is appended; the value event that follows a key fills it.
        slot_ = &members.back().second;
        return true;
    }
    bool end_object() { stack_.pop_back(); return true; }
    bool start_array(std::size_t) { return open(OJson::array()); }
    bool end_array() { stack_.pop_back(); return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        error_position = position;
        error_id = e.id;
        error_text = e.what();
        return false;
    }

    std::size_t error_position = 0;
    int error_id = 0;
    std::string error_text;
    bool too_deep = false;

private:
    // Places a value in the root, the open array or the slot of the last key, and returns its
    // final address for open() to stack.
    OJson* put(OJson v) {
        if (stack_.empty()) { root_ = std::move(v); return &root_; }
        OJson& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool open(OJson v) {
        if (stack_.size() >= kMaxDepth) { too_deep = true; return false; }
        stack_.push_back(put(std::move(v)));
        return true;
    }

    OJson& root_;
    // These pointers stay valid because a container gains no elements while a child of it is open,
    // so its storage does not move.
    std::vector<OJson*> stack_;
    OJson* slot_ = nullptr;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string place_of(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') { ++line; column = 0; } else { ++column; }
    }
    return fmt::format(" at line {} column {}", line, column);
}

ReadResult<OJson> parse_file_text(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && is_json_space(text[first])) ++first;
    if (first == text.size()) return read_fail("EOF while parsing a value" + place_of(text, text.size()));

    OJson root;
    FileTextBuilder builder(root);
    bool ok = false;
    try {
        ok = OJson::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& e) {
        return read_fail(std::string(e.what()) + place_of(text, text.size()));
    }
    if (ok) return root;
    // Must come first: a stop by open() triggers no parse_error, so position and text are still
    // unset.
    if (builder.too_deep) {
        return read_fail("recursion limit exceeded" +
                         place_of(text, too_deep_offset(text, FileTextBuilder::kMaxDepth)));
    }
    // The parser reports the count of characters read; the fault is the last of them.
    const std::size_t at = builder.error_position;
    // Depends on the wording of the library's message, which names the end of input as what it
    // expected.
    if (builder.error_text.find("; expected end of input") != std::string::npos) {
        return read_fail("trailing characters" + place_of(text, at));
    }
    if (at >= text.size()) return read_fail("EOF while parsing a value" + place_of(text, text.size()));
    std::string reason = builder.error_text;
    // Cuts the library's prefix with its own line and column, leaving one place in the text.
    if (auto colon = reason.find(": "); colon != std::string::npos) reason = reason.substr(colon + 2);
    return read_fail(reason + place_of(text, at));
}

}  // namespace app
