// Differential fuzz target for the reply writer: a value made from the input is written through
// JsonOut's calls and dumped by nlohmann's writer, and the two texts, or the two failures (a
// string that is not UTF-8), are the same.
#include "app/json/reply_writer.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using app::OJson;

// Reads the input front to back; past its end every byte is 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint64_t word() {
        std::uint64_t w = 0;
        for (int i = 0; i < 8; ++i) w = w << 8 | byte();
        return w;
    }
    std::string bytes() {
        const std::size_t n = byte() % 24;
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(byte()));
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Bytes that JsonOut may copy as they are (plain_string) or take as a key: printable ASCII
// without '"' and '\\'.
std::string plain(std::string s) {
    for (char& c : s) {
        const auto b = static_cast<unsigned char>(c);
        c = static_cast<char>(0x20 + b % 0x5f);
        if (c == '"' || c == '\\') c = '_';
    }
    return s;
}

constexpr int kMaxDepth = 12;

// One value, written to `out` and built into `tree` alike.
void value(Input& in, app::JsonOut& out, OJson& tree, int depth) {
    switch (in.byte() % (depth < kMaxDepth ? 10 : 8)) {
        case 0:
            out.null();
            tree = nullptr;
            break;
        case 1: {
            const bool b = in.byte() & 1;
            out.boolean(b);
            tree = b;
            break;
        }
        case 2: {
            const std::uint64_t n = in.word();
            out.number(n);
            tree = n;
            break;
        }
        case 3: {
            const double d = std::bit_cast<double>(in.word());
            out.number(d);
            tree = d;
            break;
        }
        case 4: {
            // Whole numbers and short fractions, which have writing of their own.
            const double d = static_cast<double>(static_cast<std::int64_t>(in.word())) / (1 << (in.byte() % 4 * 4));
            out.number(d);
            tree = d;
            break;
        }
        case 5: {
            std::string s = in.bytes();
            out.string(s);
            tree = std::move(s);
            break;
        }
        case 6: {
            std::string s = plain(in.bytes());
            out.plain_string(s);
            tree = std::move(s);
            break;
        }
        case 7: {
            const auto n = static_cast<std::int64_t>(in.word());
            out.json(OJson(n));
            tree = n;
            break;
        }
        case 8: {
            out.begin_array();
            tree = OJson::array();
            for (std::size_t n = in.byte() % 6; n > 0; --n) value(in, out, tree.emplace_back(), depth + 1);
            out.end_array();
            break;
        }
        default: {
            out.begin_object();
            tree = OJson::object();
            for (std::size_t n = in.byte() % 6, i = 0; i < n; ++i) {
                // Keys are fixed names, each once in its object.
                const std::string key = plain(in.bytes()) + std::to_string(i);
                out.key(key);
                value(in, out, tree[key], depth + 1);
            }
            out.end_object();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    app::JsonOut out;
    OJson tree;
    value(in, out, tree, 0);
    const auto written = out.take();
    std::string dumped, failure;
    try {
        dumped = tree.dump(-1, ' ', false, OJson::error_handler_t::strict);
    } catch (const OJson::type_error& e) {
        failure = e.what();
    }
    const bool same = failure.empty() ? written && *written == dumped : !written && written.error() == failure;
    if (!same) std::abort();
    return 0;
}
