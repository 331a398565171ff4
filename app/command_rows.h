// How a row of the command table is written. Each area's file (session_commands.cpp,
// entry_commands.cpp, …) holds its bodies and, beside them, its rows; commands.cpp joins the
// areas' rows into the one table. A row that reads arguments, calls its body and answers the
// body's record is a declaration:
//
//     {"entry_get", S, declared<&entry_get, State, Text<"id">>}
//
// reads the state, then the text argument "id", in that order, stops at the first that fails
// with its message, and answers `entry_get(state, id)` as JSON (null for a body that answers
// nothing). A row that does more is a function of its own.
#pragma once

#include "app/bridge.h"
#include "app/commands.h"
#include "app/json/argument_reader.h"
#include "app/replies.h"
#include "app/shell_services.h"
#include "app/state.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace app {

// A body's reply as JSON text, or its message.
using Answer = std::expected<std::string, std::string>;

// One invocation as a command body sees it: its arguments and the managed state.
struct Call {
    std::string_view command;
    const Payload& payload;
    Shell& shell;

    Args args() const { return Args(command, payload); }

    std::string not_managed(std::string_view field) const {
        return fmt::format("state not managed for field `{}` on command `{}`", field, command);
    }
    ReadResult<std::shared_ptr<AppState>> state() const {
        auto s = shell.state();
        if (!s) return read_fail(not_managed("state"));
        return s;
    }
    ReadResult<std::shared_ptr<BridgeState>> bridge() const {
        auto b = shell.bridge();
        if (!b) return read_fail(not_managed("bridge"));
        return b;
    }
};

using Run = Answer (*)(const Call&);

struct Command {
    std::string_view name;
    CommandKind kind;
    Run run;
};

inline constexpr auto S = CommandKind::Sync;
inline constexpr auto A = CommandKind::Async;

#define APP_TRY(var, expr)                                   \
    auto var = (expr);                                       \
    if (!var) return std::unexpected(std::move(var.error()))

// The reply values that are not records: generic values, the group order's name, the settings
// as their file's members, and signed numbers as the generic writer writes them.
inline void write_json(JsonOut& out, const OJson& value) { out.json(value); }
inline void write_json(JsonOut& out, GroupSort sort) { out.string(group_sort_name(sort)); }
inline void write_json(JsonOut& out, const Settings& settings) { out.json(settings_to_json(settings)); }
template <std::signed_integral T>
void write_json(JsonOut& out, T value) {
    out.json(OJson(value));
}

template <class T>
Answer text_of(const T& v) {
    JsonOut out;
    write_json(out, v);
    return out.take();
}

inline Answer null_reply() { return std::string("null"); }

// A body's outcome as the answer: the reply's text (null for nothing), or its message.
template <class T>
Answer reply(std::expected<T, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    if constexpr (std::is_void_v<T>) {
        return null_reply();
    } else {
        return text_of(*r);
    }
}

// An argument's name, as a template argument.
template <std::size_t N>
struct Key {
    char text[N]{};
    constexpr Key(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// What a declared row reads before its body runs, in order: the managed state, then arguments.
struct State {
    static ReadResult<std::shared_ptr<AppState>> read(const Call& c) { return c.state(); }
};
struct Bridge {
    static ReadResult<std::shared_ptr<BridgeState>> read(const Call& c) { return c.bridge(); }
};
// An argument read by one of `Args`'s readers under its name.
template <Key K, auto Reader>
struct Arg {
    static auto read(const Call& c) { return (c.args().*Reader)(K.view()); }
};
template <Key K>
using Text = Arg<K, &Args::text>;
template <Key K>
using OptText = Arg<K, &Args::opt_text>;
template <Key K>
using Path = Arg<K, &Args::path>;
template <Key K>
using OptPath = Arg<K, &Args::opt_path>;
template <Key K>
using Secret = Arg<K, &Args::secret>;
template <Key K>
using OptSecret = Arg<K, &Args::opt_secret>;
template <Key K>
using Index = Arg<K, &Args::index>;
template <Key K>
using Bool = Arg<K, &Args::boolean>;
template <Key K>
using TextList = Arg<K, &Args::text_list>;
// A record read by `Reader` (one of the record readers of app/args.h).
template <Key K, auto Reader>
struct Record {
    static auto read(const Call& c) { return c.args().record(K.view(), Reader); }
};

namespace detail {

// The managed state is handed to the body as a reference; every argument is moved in.
template <class T>
T& pass(std::shared_ptr<T>& held) {
    return *held;
}
template <class T>
T&& pass(T& value) {
    return std::move(value);
}

template <class T>
Answer answer_of(T&& value) {
    return text_of(value);
}
template <class T>
Answer answer_of(std::expected<T, std::string>&& r) {
    return reply(std::move(r));
}

template <auto Body, class... Reads>
struct Declared {
    template <std::size_t I, class... Got>
    static Answer run(const Call& c, Got&... got) {
        if constexpr (I == sizeof...(Reads)) {
            using R = decltype(std::invoke(Body, pass(got)...));
            if constexpr (std::is_void_v<R>) {
                std::invoke(Body, pass(got)...);
                return null_reply();
            } else {
                return answer_of(std::invoke(Body, pass(got)...));
            }
        } else {
            auto value = std::tuple_element_t<I, std::tuple<Reads...>>::read(c);
            if (!value) return std::unexpected(std::move(value.error()));
            return run<I + 1>(c, got..., *value);
        }
    }
};

}  // namespace detail

template <auto Body, class... Reads>
Answer declared(const Call& c) {
    return detail::Declared<Body, Reads...>::template run<0>(c);
}

// Each area's rows, in the table's order.
std::span<const Command> session_commands();
std::span<const Command> import_commands();
std::span<const Command> entry_commands();
std::span<const Command> attachment_commands();
std::span<const Command> group_commands();
std::span<const Command> otp_commands();
std::span<const Command> settings_commands();
std::span<const Command> generator_commands();
std::span<const Command> bridge_commands();

}  // namespace app
