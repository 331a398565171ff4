// Texts carried between the page and the shell as a list of byte values ("[123,34,…]") instead of
// a JavaScript string: the shell cannot wipe a string that JavaScriptCore holds, but a list of
// numbers holds no copy of the text. Each byte costs about half a microsecond on the way, so
// only calls and replies up to their limits travel this way: calls with a typed password and the
// replies that reveal one are far smaller; camera frames and entry lists stay strings.
#pragma once

#include <botan/secmem.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr std::size_t kCallBytesLimit = 16 * 1024;
inline constexpr std::size_t kReplyBytesLimit = 4 * 1024;

// The bytes of a JSON list of integers 0–255; nothing for anything else.
std::optional<std::string> bytes_from_values(std::string_view json_list);

// The JSON list of the text's byte values, NUL-terminated, in wiping memory.
Botan::secure_vector<char> values_from_bytes(std::string_view bytes);

// Replies of at least two pieces' size go to the page in pieces of about kReplyPieceBytes (at
// most kMaxReplyPieces): the page takes one in while the next is converted for it, where one
// long text is converted and then taken in.
inline constexpr std::size_t kReplyPieceBytes = 640 * 1024;
inline constexpr std::size_t kMaxReplyPieces = 8;

// Where the pieces of a UTF-8 text end, the last at its end: as even as a character's bytes
// allow (no piece ends inside one), one piece for a text shorter than two.
std::vector<std::size_t> reply_piece_ends(std::string_view text, std::size_t piece_bytes = kReplyPieceBytes,
                                          std::size_t max_pieces = kMaxReplyPieces);

}  // namespace shell
