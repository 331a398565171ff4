// A growing buffer for large secret bytes (a document being written, its compressed form).
//
// The memory is mapped directly and grows by moving its pages (no copy is left behind). Only
// the pages written to are ever faulted in, so room reserved but not used costs nothing, and
// nothing is zeroed ahead of use. On release every page that was written to is wiped before
// the mapping goes back, or is kept, wiped, for the buffers that come next (16 MiB at most).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>

namespace kdbx {

class PageBuffer {
public:
    PageBuffer() = default;
    explicit PageBuffer(std::size_t capacity) { reserve(capacity); }
    ~PageBuffer() { release(); }
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return capacity_; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

    // Makes room for at least `n` more bytes (std::bad_alloc when it cannot) and answers where
    // they go; `commit` then counts what was written there.
    std::uint8_t* room(std::size_t n) {
        if (capacity_ - size_ < n) grow(n);
        return data_ + size_;
    }
    void commit(std::size_t n) {
        size_ += n;
        watched();
    }
    void append(const void* p, std::size_t n) {
        if (n == 0) return;
        std::memcpy(room(n), p, n);
        size_ += n;
        watched();
    }
    void push_back(std::uint8_t c) {
        *room(1) = c;
        ++size_;
        watched();
    }
    void reserve(std::size_t capacity) {
        if (capacity > capacity_) grow(capacity - size_);
    }
    // Wipes the whole pages within bytes [from, to) and gives them back to the system, for a
    // reader that is done with them; they read as zeros after.
    void discard(std::size_t from, std::size_t to) noexcept;
    // The same for a reader on another thread, of bytes it knows are written: the size, which
    // the buffer's own thread may be changing, is not looked at.
    void discard_written(std::size_t from, std::size_t to) noexcept { give_back(from, to); }
    // Drops the first `n` bytes, moving the rest to the front, so that the pages already written
    // are written again rather than new ones faulted in. Of the pages beyond the rest, the first
    // 4 MiB are kept (what lies there stays until written over, or wiped on release), and any
    // further ones are wiped and given back.
    void drop_front(std::size_t n) noexcept;
    // Empty, its pages kept for what is written next.
    void clear() noexcept { drop_front(size_); }
    // Unmaps the pages kept for the buffers that come next, for a caller that wants that
    // memory back now.
    static void unmap_kept() noexcept;
    // Calls `f` after each write that takes the size past a multiple of `every` bytes, for a
    // writer's reader that takes what is written as it comes (and may discard or drop it). `f`
    // must not write here.
    void watch(std::size_t every, std::function<void()> f) {
        watch_every_ = every;
        watcher_ = std::move(f);
        watch_at_ = (size_ / every + 1) * every;
    }

private:
    void grow(std::size_t more);
    void release();
    void give_back(std::size_t from, std::size_t to) noexcept;
    void watched() {
        if (size_ >= watch_at_) [[unlikely]] {
            watch_at_ = (size_ / watch_every_ + 1) * watch_every_;
            watcher_();
        }
    }

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t watch_at_ = SIZE_MAX;
    std::size_t watch_every_ = 0;
    std::function<void()> watcher_;
};

}  // namespace kdbx
