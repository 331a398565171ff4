// A text that overwrites its storage with zeros when it is replaced or dropped. Its buffer comes
// from Botan's allocator: from the memory-locked pool while the pool and RLIMIT_MEMLOCK allow
// (never swapped out), else from the heap, zeroed when freed either way.
#pragma once

#include <botan/mem_ops.h>
#include <botan/secmem.h>

#include <string>
#include <string_view>

namespace kdbx {

class SecureString {
public:
    SecureString() = default;
    SecureString(std::string_view text) : text_(text) {}  // NOLINT: implicit by design
    SecureString(const char* text) : text_(text) {}       // NOLINT
    SecureString(const SecureString& other) : text_(other.text_) {}
    SecureString(SecureString&& other) noexcept : text_(other.text_) { other.wipe(); }
    SecureString& operator=(const SecureString& other) {
        if (this != &other) { wipe(); text_ = other.text_; }
        return *this;
    }
    SecureString& operator=(SecureString&& other) noexcept {
        if (this != &other) { wipe(); text_ = other.text_; other.wipe(); }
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
    using Text = std::basic_string<char, std::char_traits<char>, Botan::secure_allocator<char>>;
    Text text_;
};

}  // namespace kdbx
