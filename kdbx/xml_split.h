// Where a large document can be read in two parts at once, and how much of the inner stream the
// protected values before that point take, found by scanning the text rather than reading it.
//
// Both answers are guesses that the reader checks: a split point must turn out to be a group's
// start tag among the groups the first part reads, and the count must equal what reading the
// first part took of the stream; anything else and the document is read again in one part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kdbx {

// The tag a split point is put at: a group starts there, and its siblings follow.
inline constexpr std::string_view kSplitTag = "<Group>";

// The offset of the first kSplitTag at or after `from`.
std::optional<std::size_t> split_point(std::string_view doc, std::size_t from);

// The bytes of the inner stream that the protected values of a document take, counted as the
// document arrives. Values are taken in the form every writer gives them: an element named
// Value with Protected="True" as its last attribute, holding base64 alone.
class ProtectedCount {
public:
    enum class Scan : std::uint8_t {
        Done,     // every value is counted
        More,     // a value runs past what `doc` holds yet: scan again when it holds more
        Unknown,  // a value in another form: the count cannot be known this way
    };
    // Counts the values whose attribute starts before `until`, of a document that holds `doc`
    // so far, or all of it when `whole`.
    Scan scan(std::string_view doc, std::size_t until, bool whole = false);
    std::uint64_t bytes() const { return bytes_; }

private:
    std::size_t at_ = 0;  // where the next scan starts
    std::uint64_t bytes_ = 0;
};

}  // namespace kdbx
