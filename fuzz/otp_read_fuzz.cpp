// Fuzz target for scanned one-time-code texts: otpauth URLs and otpauth-migration exports
// (Base64 protobuf in the data parameter). Every supported account of an export gets a URL built
// here, which must read back and give a code.
#include "core/otp.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto settings = core::otpauth_read(text)) (void)core::otp_code_at(*settings, 1'700'000'000);
    (void)core::otp_secret_key(text);
    const auto scan = core::qr_text_to_otp_accounts(text);
    if (scan && text.starts_with("otpauth-migration:")) {
        for (const auto& account : scan->accounts) {
            if (!account.supported) continue;
            const auto settings = core::otpauth_read(account.url.view());
            if (!settings || !core::otp_code_at(*settings, 1'700'000'000)) std::abort();
        }
    }
    return 0;
}
