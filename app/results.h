// What every command body answers: its result, or one message text in the current language.
#pragma once

#include "core/errors.h"

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace app {

template <class T>
using AppResult = std::expected<T, std::string>;

inline std::unexpected<std::string> app_fail(std::string message) { return std::unexpected(std::move(message)); }

std::string core_error_to_string(const core::CoreError& error);
std::string error_to_string(const std::error_code& error);

template <class T>
std::unexpected<std::string> core_fail(const core::CoreResult<T>& r) {
    return std::unexpected(core_error_to_string(r.error()));
}

// "the vault is locked", in the current language.
std::string locked_error();

}  // namespace app
