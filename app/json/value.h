// JSON values as the command layer reads and writes them, and a reader's result.
//
// Payloads sent by the interface are `Json`: objects keep one value per key (the later one wins)
// in byte order of the keys. File text (settings.json, bridge.json) is read into `OJson` with
// members in text order, repeated keys kept, so that record readers can refuse them.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <string>

namespace app {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// A reader's failure: the reason text alone (no command or argument name).
template <class T>
using ReadResult = std::expected<T, std::string>;

inline std::unexpected<std::string> read_fail(std::string reason) {
    return std::unexpected(std::move(reason));
}

}  // namespace app
