// Long list replies name the elements that the page already holds from earlier ones by their place
// among them, instead of sending their text again: a search that matches every entry of a large
// vault then hands over a few numbers, and the page builds the list from the values it has, where
// it would convert, copy and parse megabytes and keep a second copy of every entry until the next
// collection. The page keeps the same record: both add a reply's fresh elements, in their order,
// once it has gone.
#pragma once

#include <botan/secmem.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace shell {

// Lists shorter than this go as they are: they parse in well under a millisecond.
inline constexpr std::size_t kHeldListBytes = 64 * 1024;

// How the page builds one list reply.
struct ListPlan {
    bool reset = false;   // the page forgets what it holds first
    std::size_t held = 0; // how many elements the page holds before this reply (after a reset: 0)
    // Pairs (from, count): `count` held elements from place `from` on, or with `from` -1 the next
    // `count` elements of `fresh`, as a JSON list; empty when the whole list is fresh.
    std::string runs;
    // The JSON list of the elements the page does not hold, in order: the reply itself when none
    // is held, else `fresh_text`.
    std::string_view fresh;
    Botan::secure_vector<char> fresh_text;
    // Where each fresh element stands in the reply; when none is held, they are found once the
    // page has been sent it, after the reply has gone.
    std::vector<std::string_view> fresh_elements;
};

// The end of the JSON value that begins at `at`: a string, an object or a list with everything
// in it, or a number or word up to the next delimiter; nothing when the text ends first.
std::optional<std::size_t> json_value_end(std::string_view text, std::size_t at);

// The elements of a JSON list written without spaces between its elements; nothing for any other
// text.
std::optional<std::vector<std::string_view>> list_elements(std::string_view list);

// The JSON list of the first elements of `list` (written without spaces between its elements)
// that fit in `bytes`, and always the first; nothing when `list` is not such a list. A long list's
// first rows can then be drawn before the whole list has been taken in.
std::optional<Botan::secure_vector<char>> first_elements(std::string_view list, std::size_t bytes);

// The record of one page's held elements: their texts, in wiping memory, and where to find one by
// its first bytes. Main thread only.
class HeldElements {
public:
    // The plan for `list`, the JSON text of a reply to `page`; nothing when it is short, or not a
    // list written without spaces between its elements, which then goes as it is. A page other
    // than the one of the record starts a new record.
    std::optional<ListPlan> plan(std::string_view page, std::string_view list);
    // Once the planned reply has gone: its fresh elements are held too. `list` is the text planned.
    void sent(ListPlan& plan, std::string_view list);
    // The page was replaced: the record is wiped.
    void forget();

    std::size_t size() const { return elements_.size(); }

private:
    std::optional<std::uint32_t> find(std::string_view list, std::size_t at, std::optional<std::uint32_t> after) const;
    void add(std::string_view element);
    void clear();  // every element, keeping the page

    std::string page_;
    bool reset_ = true;  // the page's record must start anew with the next reply
    std::size_t bytes_ = 0, largest_ = 0;
    std::deque<Botan::secure_vector<char>> chunks_;
    std::size_t chunk_used_ = 0;
    std::vector<std::string_view> elements_;  // into chunks_
    std::unordered_map<std::uint64_t, std::uint32_t> by_key_;  // the latest element with that key
    std::vector<std::uint32_t> same_key_;  // the element before it with the same key, or itself
};

}  // namespace shell
