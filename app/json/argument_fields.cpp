/*
 * Builds the readers that each carry one JSON field into a caller's variable. Every factory
 * returns the field's name, whether it must be present, and a lambda that converts the value and
 * assigns it. The lambda holds a reference to its target, so the ArgField must not outlive that
 * variable. The target is assigned only after all checks have passed; on failure it keeps what it
 * had.
 */
#include "app/json/argument_fields.h"

#include "app/json/read_errors.h"
#include "app/json/value_readers.h"

#include <limits>

namespace app {
namespace {

ReadResult<void> ok() { return {}; }

ReadResult<void> check_path(const std::string& s) {
    if (has_nul(s)) return read_fail(nul_path_reason(s));
    return ok();
}

}  // namespace

// System calls take a path as ending at its first NUL, so "a\0b" would name the file "a".
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

std::string nul_path_reason(std::string_view path) {
    // Wrapped as a Json so that the path is described the way other unfit values are.
    return invalid_value(describe_value(Json(std::string(path))), "a path without NUL characters");
}

ArgField text_field(std::string_view name, std::string& out, bool is_path) {
    return {name, true, [&out, is_path](const Json& v) -> ReadResult<void> {
                auto s = read_string(v);
                if (!s) return std::unexpected(s.error());
                if (is_path) {
                    // Checked while the text is still local, so a refused path does not reach
                    // `out`.
                    if (auto c = check_path(*s); !c) return c;
                }
                out = std::move(*s);
                return ok();
            }};
}

ArgField opt_text_field(std::string_view name, std::optional<std::string>& out, bool is_path) {
    return {name, false, [&out, is_path](const Json& v) -> ReadResult<void> {
                // Passed by address because read_opt_string also serves Args::opt_text, where the
                // pointer is null for a missing key.
                auto s = read_opt_string(&v);
                if (!s) return std::unexpected(s.error());
                // A null value holds no text and skips the path check.
                if (is_path && *s) {
                    if (auto c = check_path(**s); !c) return c;
                }
                out = std::move(*s);
                return ok();
            }};
}

ReadResult<kdbx::SecureString> secret_of(const Json& v) {
    if (!v.is_string()) return read_fail(invalid_type(v, "a string"));
    // Read through a reference, not copied into a std::string first, which would leave one more
    // plain copy of the secret in memory. The string inside `v` stays until scrub_json runs.
    return kdbx::SecureString(v.get_ref<const std::string&>());
}

ArgField secret_field(std::string_view name, kdbx::SecureString& out) {
    return {name, true, [&out](const Json& v) -> ReadResult<void> {
                auto s = secret_of(v);
                if (!s) return std::unexpected(s.error());
                out = std::move(*s);
                return ok();
            }};
}

ArgField opt_secret_field(std::string_view name, std::optional<kdbx::SecureString>& out) {
    return {name, false, [&out](const Json& v) -> ReadResult<void> {
                // Handled before secret_of, which refuses everything but strings. Null also clears
                // a value set earlier.
                if (v.is_null()) { out.reset(); return ok(); }
                auto s = secret_of(v);
                if (!s) return std::unexpected(s.error());
                out = std::move(*s);
                return ok();
            }};
}

ArgField bool_field(std::string_view name, bool& out) {
    return {name, true, [&out](const Json& v) -> ReadResult<void> {
                auto b = read_bool(v);
                if (!b) return std::unexpected(b.error());
                out = *b;
                return ok();
            }};
}

ArgField opt_bool_field(std::string_view name, std::optional<bool>& out) {
    return {name, false, [&out](const Json& v) -> ReadResult<void> {
                // Null leaves the option empty, not false, so a user such as generate_body can
                // apply its own default.
                if (v.is_null()) { out.reset(); return ok(); }
                auto b = read_bool(v);
                if (!b) return std::unexpected(b.error());
                out = *b;
                return ok();
            }};
}

ArgField index_field(std::string_view name, std::uint64_t& out) {
    return {name, true, [&out](const Json& v) -> ReadResult<void> {
                // Allows the full 64-bit range; narrower limits are left to the user of the value,
                // as with saturate for lengths.
                auto n = read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
                if (!n) return std::unexpected(n.error());
                out = *n;
                return ok();
            }};
}

ArgField opt_index_field(std::string_view name, std::optional<std::uint64_t>& out) {
    return {name, false, [&out](const Json& v) -> ReadResult<void> {
                if (v.is_null()) { out.reset(); return ok(); }
                auto n = read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
                if (!n) return std::unexpected(n.error());
                out = *n;
                return ok();
            }};
}

ArgField list_field(std::string_view name, std::vector<std::string>& out) {
    return {name, true, [&out](const Json& v) -> ReadResult<void> {
                auto l = read_string_list(v);
                if (!l) return std::unexpected(l.error());
                // Replaces the list as a whole; earlier items are not kept.
                out = std::move(*l);
                return ok();
            }};
}


}  // namespace app
