// A large gzip member inflated on a helper thread while its reader takes the content as it
// comes, so that inflating and reading overlap.
//
// The content goes into one buffer of the size the gzip trailer states, which never moves:
// the reader's views into it stay valid, and it may discard what it is done with behind it.
// Only the reader's thread touches the buffer's bookkeeping; the helper only writes bytes the
// reader has not been given yet.
#pragma once

#include "kdbx/error.h"
#include "kdbx/page_buffer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace kdbx {

class InflateAhead {
public:
    // Content below this is inflated whole: the thread would cost more than it saves.
    static constexpr std::size_t kMinContent = std::size_t{8} << 20;

    // Whether `compressed` suits streaming: a trailer that states a content of at least
    // kMinContent, within `limit`, and several times larger than the compressed bytes (smaller
    // ratios are inflated releasing the compressed pages instead).
    static bool suits(const PageBuffer& compressed, std::size_t limit);
    // Starts inflating; nothing when no thread could start (the caller inflates whole).
    static std::unique_ptr<InflateAhead> start(PageBuffer& compressed);

    ~InflateAhead();
    InflateAhead(const InflateAhead&) = delete;
    InflateAhead& operator=(const InflateAhead&) = delete;

    // Waits until the content holds at least `want` bytes or the inflate is over, and answers
    // how many it holds; content() then has that size.
    std::size_t wait(std::size_t want);
    // The same for a second reader on another thread: the bytes are there to read, but the
    // content's size is left to the reader's thread.
    std::size_t wait_written(std::size_t want);
    PageBuffer& content() { return content_; }
    // The content's size as the trailer states it.
    std::size_t stated() const { return room_ - 1; }

    enum class End : std::uint8_t { Done, NoFit };
    // Waits for the end: Done (the content is whole and its CRC-32 and length were checked),
    // NoFit (the content does not end within the stated size, as when bytes follow the member:
    // it is then to be inflated again the usual way), or the inflate's error.
    Result<End> finish();
    // The compressed bytes, after finish().
    PageBuffer take_compressed() { return std::move(compressed_); }

private:
    InflateAhead() = default;
    void run() noexcept;
    void publish(std::size_t produced, bool ended);

    PageBuffer compressed_;
    PageBuffer content_;
    std::uint8_t* out_ = nullptr;  // content_'s memory, for the helper
    std::size_t room_ = 0;         // the stated size and one byte, to tell a content that is longer
    std::atomic<bool> stop_{false};
    // What the helper has written, and whether it is done; under `mu_`.
    std::mutex mu_;
    std::condition_variable changed_;
    std::size_t produced_ = 0;
    bool ended_ = false;
    // Set by the helper before it says it has ended.
    End end_ = End::Done;
    const char* failure_ = nullptr;  // the error's text, when the inflate failed
    Errc failure_code_ = Errc::Damaged;
    std::thread thread_;
};

}  // namespace kdbx
