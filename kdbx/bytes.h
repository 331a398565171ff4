// Little-endian reading and writing over byte buffers, with bounds checks for the readers.
#pragma once

#include "kdbx/error.h"
#include "kdbx/model.h"

#include <fmt/format.h>

#include <cstring>
#include <span>
#include <string_view>

namespace kdbx {

// Reads forward through a buffer; every read names what it reads so a short buffer fails
// with that name.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t offset() const { return pos_; }
    std::size_t remaining() const { return data_.size() - pos_; }
    std::span<const std::uint8_t> rest() const { return data_.subspan(pos_); }

    // Comparing n with what is left, rather than pos_ + n with the size, keeps a huge n from
    // wrapping round. A failure leaves the position where it was, and the span answered points
    // into the caller's buffer.
    Result<std::span<const std::uint8_t>> take(std::size_t n, std::string_view what) {
        if (n > remaining()) return fail(Errc::Damaged, fmt::format("{}: unexpected end of data", what));
        auto out = data_.subspan(pos_, n);
        pos_ += n;
        return out;
    }

    template <class T>
    Result<T> get(std::string_view what) {
        auto bytes = take(sizeof(T), what);
        if (!bytes) return std::unexpected(bytes.error());
        T value = 0;
        // Each byte is widened to T before its shift, so the high bytes of a 64-bit value are not
        // lost: 01 02 00 00 read as 32 bits gives 1 | 2 << 8 = 513.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value = static_cast<T>(value | static_cast<T>(static_cast<T>((*bytes)[i]) << (8 * i)));
        return value;
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Bytes missing at the end count as zero and bytes beyond T are ignored, so a caller that needs an
// exact size checks it first.
template <class T>
T load_le(std::span<const std::uint8_t> bytes) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T) && i < bytes.size(); ++i)
        value = static_cast<T>(value | static_cast<T>(static_cast<T>(bytes[i]) << (8 * i)));
    return value;
}

// The type of `value` sets the field's width: 513 as uint16_t appends 01 02, as uint32_t 01 02 00
// 00.
template <class T, class Buffer>
void put_le(Buffer& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i)));
}

template <class Buffer>
void put_bytes(Buffer& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A view of the text's own memory, valid no longer than the text.
inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace kdbx
