#include "app/json/reply_writer.h"

#include "app/json/fault_place.h"
#include "kdbx/utf8.h"

#include <botan/mem_ops.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace app {
namespace {

// Replies may carry revealed secrets. The compact text is written twice: once to count its
// bytes, once into a buffer of exactly that size, so that no grown-out buffer is freed holding a
// part of it; the writer's own scratch buffer is wiped after it.
class CountingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    void write_character(char) override { ++size; }
    void write_characters(const char*, std::size_t n) override { size += n; }
    std::size_t size = 0;
};

class SizedOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit SizedOutput(std::string& out) : out_(out) {}
    void write_character(char c) override { out_.push_back(c); }
    void write_characters(const char* s, std::size_t n) override { out_.append(s, n); }

private:
    std::string& out_;
};

void serialize(const OJson& value, nlohmann::detail::output_adapter_t<char> output) {
    using Serializer = nlohmann::detail::serializer<OJson>;
    alignas(Serializer) unsigned char storage[sizeof(Serializer)];
    auto* writer = new (storage) Serializer(std::move(output), ' ', OJson::error_handler_t::strict);
    try {
        writer->dump(value, false, false, 0);
    } catch (...) {
        writer->~Serializer();
        Botan::secure_scrub_memory(storage, sizeof storage);
        throw;
    }
    writer->~Serializer();
    Botan::secure_scrub_memory(storage, sizeof storage);
}

// A string as the reader quotes it in its messages: double quotes, with backslash escapes for
// quotes, backslashes and control characters.
std::string quote_text(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// A float as the reader writes it: shortest form, always with a decimal point or exponent.
std::string float_text(double d) {
    std::string s = fmt::format("{}", d);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

template <class J>
std::string describe(const J& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", v.template get<bool>());
        case nlohmann::json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.template get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer:
            return fmt::format("integer `{}`", v.template get<std::int64_t>());
        case nlohmann::json::value_t::number_float:
            return fmt::format("floating point `{}`", float_text(v.template get<double>()));
        case nlohmann::json::value_t::string: return "string " + quote_text(v.template get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        default: return "bytes";
    }
}

using Members = std::vector<std::pair<const std::string, OJson>>;

// Builds an OJson from parser events, appending every member (repeated keys included) in the
// order of the text.
class FileTextBuilder {
public:
    using number_integer_t = OJson::number_integer_t;
    using number_unsigned_t = OJson::number_unsigned_t;
    using number_float_t = OJson::number_float_t;
    using string_t = OJson::string_t;
    using binary_t = OJson::binary_t;

    static constexpr std::size_t kMaxDepth = 128;

    explicit FileTextBuilder(OJson& root) : root_(root) {}

    bool null() { return put(OJson(nullptr)); }
    bool boolean(bool b) { return put(OJson(b)); }
    bool number_integer(number_integer_t n) { return put(OJson(n)); }
    bool number_unsigned(number_unsigned_t n) { return put(OJson(n)); }
    bool number_float(number_float_t d, const string_t&) { return put(OJson(d)); }
    bool string(string_t& s) { return put(OJson(std::move(s))); }
    bool binary(binary_t&) { return put(OJson(nullptr)); }
    bool start_object(std::size_t) { return open(OJson::object()); }
    bool key(string_t& k) {
        auto& members = static_cast<Members&>(stack_.back()->get_ref<OJson::object_t&>());
        members.emplace_back(std::move(k), OJson());
        slot_ = &members.back().second;
        return true;
    }
    bool end_object() { stack_.pop_back(); return true; }
    bool start_array(std::size_t) { return open(OJson::array()); }
    bool end_array() { stack_.pop_back(); return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        error_position = position;
        error_id = e.id;
        error_text = e.what();
        return false;
    }

    std::size_t error_position = 0;
    int error_id = 0;
    std::string error_text;
    bool too_deep = false;

private:
    OJson* put(OJson v) {
        if (stack_.empty()) { root_ = std::move(v); return &root_; }
        OJson& top = *stack_.back();
        if (top.is_array()) {
            top.push_back(std::move(v));
            return &top.back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool open(OJson v) {
        if (stack_.size() >= kMaxDepth) { too_deep = true; return false; }
        stack_.push_back(put(std::move(v)));
        return true;
    }

    OJson& root_;
    std::vector<OJson*> stack_;
    OJson* slot_ = nullptr;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string describe_value(const OJson& value) { return describe(value); }
std::string describe_value(const Json& value) { return describe(value); }

std::string invalid_type(const OJson& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}
std::string invalid_type(const Json& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t found, std::string_view expected) {
    return fmt::format("invalid length {}, expected {}", found, expected);
}
std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }
std::string duplicate_field(std::string_view name) { return fmt::format("duplicate field `{}`", name); }
std::string unknown_variant(std::string_view found, std::initializer_list<std::string_view> names) {
    std::string list;
    for (auto n : names) {
        if (!list.empty()) list += " or ";
        list += fmt::format("`{}`", n);
    }
    return fmt::format("unknown variant `{}`, expected {}", found, list);
}

std::string place_of(std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') { ++line; column = 0; } else { ++column; }
    }
    return fmt::format(" at line {} column {}", line, column);
}

ReadResult<OJson> parse_file_text(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && is_json_space(text[first])) ++first;
    if (first == text.size()) return read_fail("EOF while parsing a value" + place_of(text, text.size()));

    OJson root;
    FileTextBuilder builder(root);
    bool ok = false;
    try {
        ok = OJson::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& e) {
        return read_fail(std::string(e.what()) + place_of(text, text.size()));
    }
    if (ok) return root;
    if (builder.too_deep) {
        return read_fail("recursion limit exceeded" +
                         place_of(text, too_deep_offset(text, FileTextBuilder::kMaxDepth)));
    }
    // The parser reports the count of characters read; the fault is the last of them.
    const std::size_t at = builder.error_position;
    if (builder.error_text.find("; expected end of input") != std::string::npos) {
        return read_fail("trailing characters" + place_of(text, at));
    }
    if (at >= text.size()) return read_fail("EOF while parsing a value" + place_of(text, text.size()));
    std::string reason = builder.error_text;
    if (auto colon = reason.find(": "); colon != std::string::npos) reason = reason.substr(colon + 2);
    return read_fail(reason + place_of(text, at));
}

ReadResult<std::string> dump_compact(const OJson& value) {
    ReadResult<std::string> text(std::in_place);
    try {
        auto counter = std::make_shared<CountingOutput>();
        serialize(value, counter);
        text->reserve(counter->size);
        serialize(value, std::make_shared<SizedOutput>(*text));
        return text;
    } catch (const std::exception& e) {
        Botan::secure_scrub_memory(text->data(), text->capacity());
        return read_fail(e.what());
    }
}

JsonOut::~JsonOut() {
    if (out_.capacity() > 0) Botan::secure_scrub_memory(out_.data(), out_.capacity());
}

void JsonOut::grow(std::size_t more) {
    // The new room is not cleared first: every byte of it is written before it is read.
    std::string grown;
    grown.resize_and_overwrite(std::max(out_.size() * 2, used_ + more + 256), [](char*, std::size_t n) { return n; });
    if (used_ > 0) std::memcpy(grown.data(), out_.data(), used_);
    if (out_.capacity() > 0) Botan::secure_scrub_memory(out_.data(), out_.capacity());
    out_.swap(grown);
}

void JsonOut::open(char bracket) {
    separate();
    put(bracket);
    comma_ = false;
}

void JsonOut::close(char bracket) {
    put(bracket);
    comma_ = true;
}

void JsonOut::literal(std::string_view text) {
    separate();
    put(text);
}

void JsonOut::string(std::string_view text) {
    separate();
    room(text.size() + 2);
    add('"');
    escaped(text);
    put('"');
}

void JsonOut::number(std::uint64_t value) {
    separate();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void JsonOut::number(double value) {
    if (!std::isfinite(value)) return null();
    // Whole numbers below 10^15 are written in full with ".0", as the generic writer does; it
    // changes to exponents beyond that, and writes fractions and -0.0 its own way.
    if (value == std::trunc(value) && std::fabs(value) < 1e15 && !(value == 0.0 && std::signbit(value))) {
        separate();
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(value)).ptr;
        *end++ = '.';
        *end++ = '0';
        put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
        return;
    }
    json(OJson(value));
}

void JsonOut::json(const OJson& value) {
    auto text = dump_compact(value);
    if (!text) {
        if (!error_) error_ = std::move(text.error());
        return;
    }
    literal(*text);
    Botan::secure_scrub_memory(text->data(), text->capacity());
}

ReadResult<std::string> JsonOut::take() {
    if (error_) return read_fail(std::move(*error_));
    out_.resize(used_);
    std::string out;
    out.swap(out_);
    used_ = 0;
    comma_ = false;
    return out;
}

// Bytes that a string holds as they are (printable ASCII other than '"' and '\\').
constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
}();

void JsonOut::escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t plain = 0;  // start of the run not yet copied
    std::size_t i = 0;
    // Eight plain bytes at a time: none below 0x20, none 0x80 or above, no '"' or '\\'.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const auto plain_word = [](std::uint64_t w) {
        const auto zero_in = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
        return (((w - kOnes * 0x20) | zero_in(w ^ (kOnes * '"')) | zero_in(w ^ (kOnes * '\\')) | w) & kHigh) == 0;
    };
    while (i < text.size()) {
        std::uint64_t w = kOnes * ' ';
        if (i + 8 <= text.size()) {
            std::memcpy(&w, text.data() + i, 8);
            if (plain_word(w)) {
                i += 8;
                continue;
            }
        } else {
            // The last few bytes as one word: the text's last eight, or the rest padded with spaces.
            if (text.size() >= 8) {
                std::memcpy(&w, text.data() + text.size() - 8, 8);
            } else {
                std::memcpy(&w, text.data() + i, text.size() - i);
            }
            if (plain_word(w)) break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (kPlain[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t n = kdbx::utf8_sequence_size(text, i);
            if (n == 0) {
                // The generic writer words the failure (the byte and its place).
                if (!error_) {
                    auto failed = dump_compact(OJson(std::string(text)));
                    error_ = failed ? std::string("invalid UTF-8") : std::move(failed.error());
                }
                return;
            }
            i += n;
            continue;
        }
        put(text.substr(plain, i - plain));
        switch (c) {
            case '"': put("\\\""); break;
            case '\\': put("\\\\"); break;
            case '\b': put("\\b"); break;
            case '\t': put("\\t"); break;
            case '\n': put("\\n"); break;
            case '\f': put("\\f"); break;
            case '\r': put("\\r"); break;
            default: {
                const char code[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                put(std::string_view(code, 6));
            }
        }
        plain = ++i;
    }
    put(text.substr(plain));
}

template <class J>
ReadResult<std::uint64_t> read_unsigned(const J& value, std::uint64_t max, std::string_view kind) {
    if (value.is_number_unsigned()) {
        auto n = value.template get<std::uint64_t>();
        if (n > max) return read_fail(invalid_value(describe(value), kind));
        return n;
    }
    if (value.is_number_integer()) return read_fail(invalid_value(describe(value), kind));
    return read_fail(invalid_type(value, kind));
}

template <class J>
ReadResult<bool> read_bool(const J& value) {
    if (!value.is_boolean()) return read_fail(invalid_type(value, "a boolean"));
    return value.template get<bool>();
}

template <class J>
ReadResult<std::string> read_string(const J& value) {
    if (!value.is_string()) return read_fail(invalid_type(value, "a string"));
    return value.template get<std::string>();
}

template <class J>
ReadResult<std::optional<std::string>> read_opt_string(const J* value) {
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
    auto s = read_string(*value);
    if (!s) return std::unexpected(s.error());
    return std::optional<std::string>(std::move(*s));
}

template <class J>
ReadResult<std::vector<std::string>> read_string_list(const J& value) {
    if (!value.is_array()) return read_fail(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        auto s = read_string(item);
        if (!s) return std::unexpected(s.error());
        out.push_back(std::move(*s));
    }
    return out;
}

namespace {

// File text (`OJson`) notes where a fault lies: at the failing value, or at a repeated key. A
// fault noted by a record nested deeper stays.
template <class J>
ReadResult<void> fault_in(const J& node, ReadResult<void> failure, std::optional<std::size_t> member = std::nullopt) {
    if constexpr (std::is_same_v<J, OJson>) note_fault(node, member);
    return failure;
}

}  // namespace

template <class J>
ReadResult<void> read_record(const J& value, std::string_view record, std::span<FieldReader<J>> fields,
                             std::size_t min_array) {
    if (value.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        std::size_t member = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++member) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != it.key()) continue;
                if (seen[i]) return fault_in(value, read_fail(duplicate_field(fields[i].name)), member);
                seen[i] = true;
                if (auto r = fields[i].read(it.value()); !r) return fault_in(it.value(), r);
                break;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !seen[i]) return fault_in(value, read_fail(missing_field(fields[i].name)));
        }
        return {};
    }
    if (value.is_array()) {
        if (value.size() < min_array) {
            return fault_in(value, read_fail(invalid_length(
                                       value.size(), fmt::format("{} with {} elements", record, fields.size()))));
        }
        if (value.size() > fields.size()) {
            return fault_in(value, read_fail(invalid_length(value.size(), "fewer elements in array")));
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto r = fields[i].read(value[i]); !r) return fault_in(value[i], r);
        }
        return {};
    }
    return fault_in(value, read_fail(invalid_type(value, record)));
}

template <class J>
ReadResult<std::size_t> read_unit_variant(const J& value, std::initializer_list<std::string_view> names) {
    auto pick = [&](const std::string& found) -> ReadResult<std::size_t> {
        std::size_t i = 0;
        for (auto n : names) {
            if (n == found) return i;
            ++i;
        }
        return read_fail(unknown_variant(found, names));
    };
    if (value.is_string()) return pick(value.template get_ref<const std::string&>());
    if (value.is_object()) {
        if (value.size() != 1) return read_fail(invalid_value("map", "map with a single key"));
        auto it = value.begin();
        auto chosen = pick(it.key());
        if (!chosen) return chosen;
        if (!it.value().is_null()) return read_fail(invalid_type(it.value(), "unit variant"));
        return chosen;
    }
    return read_fail(invalid_type(value, "string or map"));
}

#define APP_INSTANTIATE_READERS(J)                                                                      \
    template ReadResult<std::uint64_t> read_unsigned<J>(const J&, std::uint64_t, std::string_view);    \
    template ReadResult<bool> read_bool<J>(const J&);                                                  \
    template ReadResult<std::string> read_string<J>(const J&);                                         \
    template ReadResult<std::optional<std::string>> read_opt_string<J>(const J*);                      \
    template ReadResult<std::vector<std::string>> read_string_list<J>(const J&);                       \
    template ReadResult<void> read_record<J>(const J&, std::string_view, std::span<FieldReader<J>>,    \
                                             std::size_t);                                     \
    template ReadResult<std::size_t> read_unit_variant<J>(const J&, std::initializer_list<std::string_view>);
APP_INSTANTIATE_READERS(Json)
APP_INSTANTIATE_READERS(OJson)
#undef APP_INSTANTIATE_READERS

}  // namespace app
