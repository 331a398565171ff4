// Records written from one description of their members. A record type `R` is described by a
// specialization of `JsonRecord<R>` whose `members` is a tuple of `member(key, getter)`: the
// record is written as an object of those keys in that order, each value as its type is written
// here (a getter is a data member or a function of the record). Values: texts, booleans,
// unsigned numbers, floating point, optionals (null when absent), lists, arrays and records; the
// reply records add their own kinds (ids, times, secrets) beside them.
#pragma once

#include "app/json/reply_writer.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace app {

template <class Get>
struct Member {
    std::string_view key;
    Get get;
};

template <class Get>
constexpr Member<Get> member(std::string_view key, Get get) {
    return {key, get};
}

// Specialized for each described record, with `static constexpr std::tuple members{…}`.
template <class R>
struct JsonRecord;

template <class R>
concept DescribedRecord = requires { JsonRecord<R>::members; };

inline void write_json(JsonOut& out, std::string_view text) { out.string(text); }
// Exact, so that a text is not taken for a value that a text converts to.
inline void write_json(JsonOut& out, const std::string& text) { out.string(text); }

template <std::same_as<bool> T>
void write_json(JsonOut& out, T value) {
    out.boolean(value);
}

template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
void write_json(JsonOut& out, T value) {
    out.number(std::uint64_t{value});
}

template <std::same_as<double> T>
void write_json(JsonOut& out, T value) {
    out.number(value);
}

template <class T>
void write_json(JsonOut& out, const std::optional<T>& value) {
    if (value) {
        write_json(out, *value);
    } else {
        out.null();
    }
}

template <class T>
void write_json(JsonOut& out, const std::vector<T>& items) {
    out.begin_array();
    for (const auto& item : items) write_json(out, item);
    out.end_array();
}

template <class T, std::size_t N>
void write_json(JsonOut& out, const std::array<T, N>& items) {
    out.begin_array();
    for (const auto& item : items) write_json(out, item);
    out.end_array();
}

template <DescribedRecord R>
void write_json(JsonOut& out, const R& record) {
    out.begin_object();
    std::apply([&](const auto&... m) { (write_json(out.key(m.key), std::invoke(m.get, record)), ...); },
               JsonRecord<R>::members);
    out.end_object();
}

}  // namespace app
