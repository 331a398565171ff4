// A text that overwrites its storage with zeros when it is replaced or dropped. Every byte of it
// lives in the secret heap, however short (there is no buffer inside the object itself): locked
// in memory while RLIMIT_MEMLOCK allows (never swapped out), never in a core dump, and zeroed
// again when freed.
#pragma once

#include "kdbx/secret_heap.h"

#include <botan/mem_ops.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

namespace kdbx {

class SecureString {
public:
    SecureString() noexcept = default;
    SecureString(std::string_view text) { append(text); }  // NOLINT: implicit by design
    SecureString(const char* text) : SecureString(std::string_view(text)) {}  // NOLINT
    SecureString(const SecureString& other) : SecureString(other.view()) {}
    SecureString(SecureString&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    SecureString& operator=(const SecureString& other) {
        if (this != &other) {
            clear();
            append(other.view());
        }
        return *this;
    }
    SecureString& operator=(SecureString&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~SecureString() { release(); }

    std::string_view view() const { return {c_str(), size_}; }
    const char* c_str() const { return data_ ? data_ : ""; }
    const char* data() const { return c_str(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Appends; when the buffer grows, the old one is wiped as it is freed. `more` may be a part
    // of this text.
    void append(std::string_view more) {
        if (more.empty()) return;
        Buffer old{};
        if (more.size() > capacity_ - size_) {
            // A text made in one step gets what it needs; one that grows, twice its room.
            old = grow(size_ == 0 ? more.size() : std::max(size_ + more.size(), 2 * capacity_));
        }
        std::memcpy(data_ + size_, more.data(), more.size());
        size_ += more.size();
        data_[size_] = '\0';
        free_buffer(old);
    }
    // Wipes the text; the buffer is kept for the next one.
    void clear() noexcept {
        if (data_) Botan::secure_scrub_memory(data_, size_);
        size_ = 0;
    }
    // Replaces the text with `n` zero bytes and answers them, for a value decoded in place.
    std::span<std::uint8_t> overwrite(std::size_t n) {
        clear();
        if (n > capacity_) free_buffer(grow(n));
        size_ = n;
        if (data_) data_[n] = '\0';
        return {reinterpret_cast<std::uint8_t*>(data_), n};
    }
    // Keeps the first `n` bytes (n at most size()) and wipes the rest.
    void truncate(std::size_t n) noexcept {
        if (n >= size_) return;
        Botan::secure_scrub_memory(data_ + n, size_ - n);
        size_ = n;
    }

    friend bool operator==(const SecureString& a, const SecureString& b) { return a.view() == b.view(); }
    friend bool operator==(const SecureString& a, std::string_view b) { return a.view() == b; }

private:
    struct Buffer {
        char* data;
        std::size_t capacity;
    };
    // Moves the text to a buffer with room for at least `wanted` bytes and the terminating zero;
    // answers the old buffer, for the caller to free.
    Buffer grow(std::size_t wanted) {
        if (wanted >= SIZE_MAX / 2) throw std::bad_alloc();
        const std::size_t bytes = secret_fit(wanted + 1);
        auto* fresh = static_cast<char*>(secret_allocate(bytes));
        if (size_ > 0) std::memcpy(fresh, data_, size_);
        fresh[size_] = '\0';
        const Buffer old{data_, capacity_};
        data_ = fresh;
        capacity_ = bytes - 1;
        return old;
    }
    static void free_buffer(Buffer b) noexcept {
        if (b.data) secret_free(b.data, b.capacity + 1);  // wiped there
    }
    void release() noexcept {
        free_buffer({data_, capacity_});
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // bytes of text the buffer holds, its terminating zero aside
};

}  // namespace kdbx
