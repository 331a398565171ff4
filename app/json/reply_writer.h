// JSON values as the command layer reads and writes them, and the reader's failure texts.
//
// Payloads sent by the interface are `Json`: objects keep one value per key (the later one wins)
// in byte order of the keys. File text (settings.json, bridge.json) is read into `OJson` with
// members in text order, repeated keys kept, so that record readers can refuse them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <vector>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

namespace app {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// A reader's failure: the reason text alone (no command or argument name).
template <class T>
using ReadResult = std::expected<T, std::string>;

inline std::unexpected<std::string> read_fail(std::string reason) {
    return std::unexpected(std::move(reason));
}

// The description of a found value: "null", "boolean `true`", "integer `-1`",
// "floating point `2.5`", "string \"text\"", "sequence" or "map".
std::string describe_value(const OJson& value);
std::string describe_value(const Json& value);

std::string invalid_type(const OJson& found, std::string_view expected);
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t found, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> names);

// Reads one JSON value from file text: members in text order, repeated keys kept, nesting
// limited to 128 levels. Failures carry " at line L column C".
ReadResult<OJson> parse_file_text(std::string_view text);

// The place text " at line L column C" for the character at `offset` (1-based column; column 0
// for an empty line).
std::string place_of(std::string_view text, std::size_t offset);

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

// Readers of single values. Instantiated for `Json` and `OJson`.
// An unsigned integer that must fit `max`, with `kind` ("u32", "u64") in the texts.
template <class J>
ReadResult<std::uint64_t> read_unsigned(const J& value, std::uint64_t max, std::string_view kind);
template <class J>
ReadResult<bool> read_bool(const J& value);
template <class J>
ReadResult<std::string> read_string(const J& value);
// Absent (nullptr) and null give no value.
template <class J>
ReadResult<std::optional<std::string>> read_opt_string(const J* value);
template <class J>
ReadResult<std::vector<std::string>> read_string_list(const J& value);

// A unit variant: one of `names` (its position is the result) as a string, or an object with
// one such key and a null value.
template <class J>
ReadResult<std::size_t> read_unit_variant(const J& value, std::initializer_list<std::string_view> names);

// One field of a record: its key, whether it must appear, and how its value is read.
template <class J>
struct FieldReader {
    std::string_view name;
    bool required;
    std::function<ReadResult<void>(const J&)> read;
};

// Reads a record from an object (members in iteration order, unknown keys skipped, a repeated
// known key refused, then the first missing required field named) or from an array of its
// values in declared order, of at least `min_array` and at most all fields.
template <class J>
ReadResult<void> read_record(const J& value, std::string_view record, std::span<FieldReader<J>> fields,
                             std::size_t min_array);

}  // namespace app
