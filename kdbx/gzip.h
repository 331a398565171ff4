// GZip compression for the payload and for KDBX 3.1 attachments, with a bounded inflate.
#pragma once

#include "kdbx/byte_stream.h"
#include "kdbx/error.h"
#include "kdbx/model.h"
#include "kdbx/page_buffer.h"

#include <memory>
#include <span>

namespace kdbx {

// Inflating stops with Errc::TooLarge once the output would exceed `limit` bytes.
inline constexpr std::size_t kDefaultInflateLimit = std::size_t{2} << 30;  // 2 GiB

// Deflate's largest ratio of content to compressed bytes: a stated size beyond it is a lie.
inline constexpr std::size_t kDeflateMaxRatio = 1032;

// The content's size as a gzip member's trailer states it (modulo 2^32); 0 for data too short to
// hold a member.
std::size_t gzip_stated_size(std::span<const std::uint8_t> data);
// Whether a content of `stated` bytes is inflated in one pass from `compressed` bytes: at a
// quarter of the content or less, the compressed bytes held beside it cost little, and one pass
// is about twice as fast as zlib's streaming inflate.
inline bool inflates_in_one_pass(std::size_t stated, std::size_t compressed) { return stated / 4 >= compressed; }

Result<SecureBytes> gunzip(std::span<const std::uint8_t> data, std::size_t limit = kDefaultInflateLimit);
// The same into mapped pages, which are never zeroed ahead of the inflate: for the payload, the
// largest buffer of a read. A large output's fresh pages are faulted in beside the inflate, on a
// helper thread (see FaultAhead), never past the stated size or 32 times the compressed bytes.
Result<PageBuffer> gunzip_to_pages(std::span<const std::uint8_t> data, std::size_t limit = kDefaultInflateLimit);
// The same taking the compressed bytes, whose pages are given back as they are inflated when the
// content is not much larger than them: the content and the compressed bytes are then never
// whole at once. Content several times larger is inflated in one pass, the faster way, unless
// `one_pass` is false.
Result<PageBuffer> gunzip_pages(PageBuffer compressed, std::size_t limit = kDefaultInflateLimit, bool one_pass = true);
Result<SecureBytes> gzip(std::span<const std::uint8_t> data);

// The same for data given piece by piece as it is made: each piece is copied and deflated on a
// thread of its own, a few at once, so that the caller can drop it at once, and the member is
// handed to `out` in order as its pieces are done. It is one ordinary gzip stream, as gzip()
// writes (its bytes differ with where the pieces end).
class GzipStream {
public:
    explicit GzipStream(ByteSink out);
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // std::bad_alloc when no memory is left. A failure of a piece or of `out` stops the output
    // and is what `finish` answers.
    void add(std::span<const std::uint8_t> piece);
    // Ends the stream with the last piece (which may be empty).
    Result<void> finish(std::span<const std::uint8_t> last);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kdbx
