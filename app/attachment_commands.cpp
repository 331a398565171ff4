// Attachment bodies.
// Still to come: these bodies answer that the command is not available yet.
#include "app/bodies.h"
#include "app/state.h"

namespace app {

AppResult<std::string> AppState::attachment_add(std::string, std::string) {
    return app_fail(not_available_error());
}

AppResult<void> AppState::attachment_export(std::string, std::string, std::string) {
    return app_fail(not_available_error());
}

AppResult<void> AppState::attachment_remove(std::string, std::string) {
    return app_fail(not_available_error());
}

}  // namespace app
