// One-time-code import and recovery-code bodies.
// Still to come: these bodies answer that the command is not available yet.
#include "app/bodies.h"
#include "app/state.h"

namespace app {

AppResult<OtpScanReport> AppState::otp_scan(std::string) {
    return app_fail(not_available_error());
}

AppResult<std::vector<OtpCandidate>> AppState::otp_pending() {
    return app_fail(not_available_error());
}

AppResult<OtpApplyReport> AppState::otp_apply(std::vector<OtpChoice>) {
    return app_fail(not_available_error());
}

AppResult<void> AppState::otp_clear() {
    return app_fail(not_available_error());
}

AppResult<void> AppState::recovery_mark(std::string, std::uint64_t, bool) {
    return app_fail(not_available_error());
}

}  // namespace app
