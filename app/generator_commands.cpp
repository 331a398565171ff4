// The generator, strength and language commands.
#include "app/bodies.h"
#include "app/conversions.h"
#include "core/errors.h"

namespace app {

AppResult<GeneratedPassword> generate_body(const GenOptions&) { return app_fail(not_available_error()); }

AppResult<OJson> strength_body(kdbx::SecureString) { return app_fail(not_available_error()); }

void set_language_body(std::string_view lang) {
    core::set_language_flag(core::lang_selects_portuguese(trim_space(lang)));
}

}  // namespace app
