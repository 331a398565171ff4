// The reply writer: compact JSON text as the generic writer writes it, straight into one wiped
// buffer.
#pragma once

#include "app/json/value.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Compact writing; invalid UTF-8 gives the writer's message.
ReadResult<std::string> dump_compact(const OJson& value);

// Compact JSON text written straight into one buffer, byte for byte as `dump_compact` writes the
// same values: strings escaped the same way, invalid UTF-8 refused with the same message (the
// first failure is kept and the rest of the writing is ignored). Commas are placed by the
// writer. The buffer is wiped when it grows and when the writer is dropped: replies may carry
// revealed secrets.
class JsonOut {
public:
    JsonOut() = default;
    JsonOut(const JsonOut&) = delete;
    JsonOut& operator=(const JsonOut&) = delete;
    ~JsonOut();

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // A member's key, written as it is: keys are fixed ASCII names. The value follows.
    JsonOut& key(std::string_view name) {
        room(name.size() + 4);
        if (comma_) add(',');
        add('"');
        add(name);
        add('"');
        add(':');
        comma_ = false;
        return *this;
    }

    void string(std::string_view text);
    // A string of bytes that need no escape (printable ASCII without '"' and '\\': ids, times),
    // copied without looking at them.
    void plain_string(std::string_view text) {
        separate();
        room(text.size() + 2);
        add('"');
        add(text);
        add('"');
    }
    void boolean(bool value) { literal(value ? std::string_view("true") : std::string_view("false")); }
    void number(std::uint64_t value);
    // A floating-point number: whole numbers with ".0", other values as the generic writer
    // writes them; not finite gives null.
    void number(double value);
    void null() { literal("null"); }
    // A generic value.
    void json(const OJson& value);

    // Room for that many more bytes, so that a long reply is not copied while it grows.
    void reserve(std::size_t more) { room(more); }
    // How many bytes are written so far.
    std::size_t size() const { return used_; }

    // The text, or the message of the first failure.
    ReadResult<std::string> take();

private:
    void open(char bracket);
    void close(char bracket);
    void literal(std::string_view text);
    void separate() {
        if (comma_) put(',');
        comma_ = true;
    }
    void put(char c) {
        room(1);
        add(c);
    }
    void put(std::string_view text) {
        room(text.size());
        add(text);
    }
    // Writes into room already made.
    void add(char c) { out_[used_++] = c; }
    void add(std::string_view text) {
        std::memcpy(out_.data() + used_, text.data(), text.size());
        used_ += text.size();
    }
    void room(std::size_t more) {
        if (out_.size() - used_ < more) grow(more);
    }
    void grow(std::size_t more);
    void escaped(std::string_view text);

    // The text is the first `used_` bytes; the rest of the buffer is room not yet written.
    std::string out_;
    std::size_t used_ = 0;
    bool comma_ = false;
    std::optional<std::string> error_;
};

}  // namespace app
