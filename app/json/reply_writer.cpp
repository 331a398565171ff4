#include "app/json/reply_writer.h"

#include "kdbx/utf8.h"

#include <botan/mem_ops.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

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

}  // namespace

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

}  // namespace app
