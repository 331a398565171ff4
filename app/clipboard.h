// Copying a secret to the clipboard and clearing it again.
#pragma once

#include "app/results.h"
#include "app/shell_services.h"

#include "kdbx/secure_string.h"

#include <cstdint>

namespace app {

// Copies and clears after `seconds` when the clipboard still holds the value; answers the delay.
AppResult<std::uint32_t> copy_to_clipboard_with_clear(AppHandle& app, kdbx::SecureString value,
                                                      std::uint32_t seconds);
// Clears the clipboard now when it still holds a copy whose timer has not run yet: on lock and
// at quit.
void clear_copied_secret(AppHandle& app);

}  // namespace app
