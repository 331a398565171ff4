/*
 * Turns a fault noted on a parsed node back into an offset in the text. Readers leave the node's
 * address in the live note of their thread; afterwards the tree and the text are walked together
 * until that address comes up. The tree must therefore stay in place, neither copied nor moved,
 * between the note and the search. A separate bracket scan serves text nested too deeply to give a
 * tree.
 */
#include "app/json/fault_place.h"

namespace app {
namespace {

thread_local FaultAt* current_note = nullptr;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks text that parsed without fault in step with its value, member by member and element by
// element, to find where the noted node ends.
class NodeFinder {
public:
    // A byte-order mark, which the parser passes over, comes before the value.
    NodeFinder(std::string_view text, const FaultAt& fault)
        : text_(text), fault_(fault), at_(text.starts_with("\xEF\xBB\xBF") ? 3 : 0) {}

    std::optional<std::size_t> find(const OJson& root) {
        value(root);
        return found_;
    }

private:
    void space() {
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
    }
    // From the opening quote to just past the closing one.
    void string() {
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
        ++at_;
    }
    void mark(const OJson& node, std::optional<std::size_t> member) {
        // Nodes are matched by address, not by content, so equal values elsewhere are not
        // confused.
        if (!found_ && &node == fault_.node && member == fault_.member) found_ = at_;
    }
    void value(const OJson& v) {
        space();
        if (v.is_object()) {
            ++at_;
            std::size_t i = 0;
            // Relies on the members being in text order with repeated keys kept; otherwise tree
            // and text fall out of step.
            for (auto it = v.begin(); it != v.end(); ++it, ++i) {
                space();
                if (i > 0) {
                    ++at_;  // the comma
                    space();
                }
                string();
                mark(v, i);
                space();
                ++at_;  // the colon
                value(it.value());
            }
            space();
            ++at_;
        } else if (v.is_array()) {
            ++at_;
            bool first = true;
            for (const auto& item : v) {
                space();
                if (!first) ++at_;  // the comma
                first = false;
                value(item);
            }
            space();
            ++at_;
        } else if (v.is_string()) {
            string();
        } else {
            while (at_ < text_.size() && !is_space(text_[at_]) && text_[at_] != ',' && text_[at_] != ']' &&
                   text_[at_] != '}')
                ++at_;
        }
        mark(v, std::nullopt);
    }

    std::string_view text_;
    const FaultAt& fault_;
    std::size_t at_;
    std::optional<std::size_t> found_;
};

}  // namespace

// Notes nest: the previous one is put back on destruction, so they must end in reverse order.
FaultNote::FaultNote(FaultAt& fault) : outer_(current_note) { current_note = &fault; }
FaultNote::~FaultNote() { current_note = outer_; }

void note_fault(const OJson& node, std::optional<std::size_t> member) {
    if (current_note && !current_note->node) *current_note = FaultAt{&node, member};
}

std::size_t fault_offset(std::string_view text, const OJson& root, const FaultAt& fault) {
    const FaultAt at = fault.node ? fault : FaultAt{&root, std::nullopt};
    // A node that is not part of `root` gives the end of the text.
    return std::min(NodeFinder(text, at).find(root).value_or(text.size()), text.size());
}

std::size_t too_deep_offset(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, the third bracket of `[[[1]]]` is at index 2 and gives 3.
            if (++depth > max_depth) return i + 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return text.size();
}

}  // namespace app
