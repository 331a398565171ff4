// A text that overwrites its storage with zeros when it is replaced or dropped. Its buffer comes
// from the secret heap: locked in memory while RLIMIT_MEMLOCK allows (never swapped out), never
// in a core dump, and zeroed again when freed.
#pragma once

#include "kdbx/secret_heap.h"

#include <botan/mem_ops.h>

#include <string>
#include <string_view>

namespace kdbx {

class SecureString {
public:
    SecureString() = default;
    SecureString(std::string_view text) : text_(text) {}  // NOLINT: implicit by design
    SecureString(const char* text) : text_(text) {}       // NOLINT
    SecureString(const SecureString& other) : text_(other.text_) {}
    // A move takes the other's buffer over; what a short text left in the other's own storage
    // is wiped there.
    SecureString(SecureString&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    SecureString& operator=(const SecureString& other) {
        if (this != &other) { wipe(); text_ = other.text_; }
        return *this;
    }
    SecureString& operator=(SecureString&& other) noexcept {
        if (this != &other) { wipe(); text_ = std::move(other.text_); other.wipe(); }
        return *this;
    }
    ~SecureString() { wipe(); }

    std::string_view view() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    const char* data() const { return text_.data(); }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }

    // Appends without leaving an unwiped copy behind when the buffer grows.
    void append(std::string_view more) {
        if (text_.size() + more.size() > text_.capacity()) {
            Text grown;
            grown.reserve((text_.size() + more.size()) * 2);
            grown.append(text_);
            wipe();
            text_.swap(grown);
        }
        text_.append(more);
    }
    void clear() { wipe(); }

    friend bool operator==(const SecureString& a, const SecureString& b) { return a.text_ == b.text_; }
    friend bool operator==(const SecureString& a, std::string_view b) { return a.text_ == b; }

private:
    void wipe() noexcept {
        if (text_.capacity() > 0) Botan::secure_scrub_memory(text_.data(), text_.capacity());
        text_.clear();
    }
    using Text = std::basic_string<char, std::char_traits<char>, SecretAllocator<char>>;
    Text text_;
};

}  // namespace kdbx
