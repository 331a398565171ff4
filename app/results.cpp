/*
 * Turns core errors, system errors and the locked state into the message texts commands answer
 * with.
 */
#include "app/results.h"

namespace app {

std::string core_error_to_string(const core::CoreError& error) { return core::core_error_display(error); }

std::string error_to_string(const std::error_code& error) { return error.message(); }

std::string locked_error() { return core::tr(core::texts::vault_locked); }

}  // namespace app
