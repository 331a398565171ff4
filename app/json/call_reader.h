// The reader of a page's call text. A call may carry a password: every string is decoded once,
// straight into the buffer that the value keeps, so that no parser buffer is freed holding a
// copy; a text that does not read leaves its partial values wiped.
#pragma once

#include "app/json/value.h"

#include <optional>
#include <string_view>

namespace app {

// Nesting deeper than this is refused (the interface's calls are a few levels deep).
inline constexpr std::size_t kCallDepthLimit = 128;

// One JSON value filling the whole text (white space around it allowed), as nlohmann's parser
// reads it: a leading byte-order mark skipped, the later of repeated keys wins, integers that fit
// are integers, a number too small for a double is zero of its sign, one too large is refused.
// Nothing when the text is not JSON, or is nested beyond the limit. It differs from that parser
// in these only: nesting beyond the limit is refused, and a NUL outside a string is a byte that
// does not belong, where that parser takes it for the end of the text and ignores what follows.
std::optional<Json> read_call_json(std::string_view text);

}  // namespace app
