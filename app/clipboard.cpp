// Clipboard copying with timed clearing.
// Still to come: these bodies answer that the command is not available yet.
#include "app/bodies.h"
#include "app/state.h"

namespace app {

AppResult<std::uint32_t> copy_to_clipboard_with_clear(AppHandle&, kdbx::SecureString, std::uint32_t) {
    return app_fail(not_available_error());
}

}  // namespace app
