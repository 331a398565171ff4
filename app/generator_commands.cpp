// The password generator and strength commands.
#include "app/command_rows.h"
#include "app/entry_records.h"
#include "core/unicode.h"
#include "core/errors.h"
#include "core/generator.h"
#include "core/strength.h"

#include <cmath>
#include <limits>

namespace app {

namespace {

// Bits of one word of the passphrase list: log2(7776).
constexpr double kBitsPerWord = 12.92481250360578;

// Clamps where a plain cast would wrap: 4294967296 becomes 4294967295, not 0.
std::uint32_t saturate(std::uint64_t n) {
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

AppResult<GeneratedPassword> generate_body(const GenOptions& o) {
    std::expected<kdbx::SecureString, core::GeneratorError> value;
    double bits = 0.0;
    // Any other mode text makes a password; an unknown mode is not an error here.
    if (o.mode == "passphrase") {
        // Starts from the core's defaults, and each option that was given replaces one of them.
        core::PassphraseOptions p = core::passphrase_defaults();
        if (o.words) p.words = saturate(*o.words);
        if (o.separator) p.separator = *o.separator;
        if (o.capitalize) p.capitalize = *o.capitalize;
        if (o.include_number) p.include_number = *o.include_number;
        // Six words with a number give 6 × 12.925 + log2(60), about 77.55 + 5.91 = 83.46 bits.
        bits = kBitsPerWord * p.words + (p.include_number ? std::log2(10.0 * p.words) : 0.0);
        value = core::generate_passphrase(p);
    } else {
        core::PasswordOptions p;
        p.length = saturate(o.length.value_or(20));
        p.lowercase = o.lowercase.value_or(true);
        p.uppercase = o.uppercase.value_or(true);
        p.digits = o.digits.value_or(true);
        p.symbols = o.symbols.value_or(true);
        p.exclude_ambiguous = o.exclude_ambiguous.value_or(false);
        bits = core::generator_pool_size(p);
        value = core::generate_password(p);
    }
    // Checked once for both branches; on failure `bits` is dropped with the rest.
    if (!value) return app_fail(core::generator_error_display(value.error()));
    // The class is judged from the generated text itself, not from `bits`. The view must be used
    // before the value is moved into the reply.
    const core::Strength rating = core::strength_estimate(value->view());
    return GeneratedPassword{std::move(*value), round_bits(bits), std::string(core::strength_class_name(rating.strength))};
}

AppResult<OJson> strength_body(kdbx::SecureString password) {
    const core::Strength rating = core::strength_estimate(password.view());
    // Cleared as soon as the estimate is made, so the reply is built without the password still
    // held here.
    password.clear();
    return strength_reply(round_bits(rating.bits), core::strength_class_name(rating.strength));
}

constexpr Command kRows[] = {
    {"generate", S, declared<&generate_body, Record<"options", &read_gen_options>>},
    {"strength", S, declared<&strength_body, Secret<"password">>},
};

}  // namespace

std::span<const Command> generator_commands() { return kRows; }

}  // namespace app
