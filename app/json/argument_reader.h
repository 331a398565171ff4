// The named arguments of a command and the records some commands take, read with the exact
// failure texts the interface receives.
#pragma once

#include "app/json/value.h"
#include "core/entries.h"
#include "kdbx/secure_string.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The arguments of one invocation: a JSON object, or raw bytes (which no command accepts).
struct Payload {
    Json json = Json::object();
    bool is_bytes = false;
};

// Overwrites every string of the value with zeros: payloads carry passwords and field values.
void scrub_json(Json& value);
void scrub_json(OJson& value);

struct OtpChoice {
    std::uint64_t key = 0;
    std::string target;
};

struct CopyRequest {
    std::string source;
    std::optional<kdbx::SecureString> password;
    std::optional<std::string> key_file;
    std::string dest;
    std::optional<kdbx::SecureString> new_password;
    std::optional<std::string> new_key_file;
};

struct GenOptions {
    std::string mode;
    std::optional<std::uint64_t> length;
    std::optional<bool> lowercase;
    std::optional<bool> uppercase;
    std::optional<bool> digits;
    std::optional<bool> symbols;
    std::optional<bool> exclude_ambiguous;
    std::optional<std::uint64_t> words;
    std::optional<std::string> separator;
    std::optional<bool> capitalize;
    std::optional<bool> include_number;
};

enum class ImportMode { Open, Merge };

// Record readers on one JSON value; the error is the reason alone.
// An entry as `entry_save` takes it: the core's own record, read under its interface name
// ("struct EntryInputDto", "struct FieldInputDto" in the failure texts).
ReadResult<core::EntryInput> read_entry_input(const Json& value);
ReadResult<core::CustomField> read_field_input(const Json& value);
ReadResult<OtpChoice> read_otp_choice(const Json& value);
ReadResult<std::vector<OtpChoice>> read_otp_choices(const Json& value);
ReadResult<CopyRequest> read_copy_request(const Json& value);
ReadResult<GenOptions> read_gen_options(const Json& value);
ReadResult<ImportMode> read_import_mode(const Json& value);

// Reads the arguments of one command by name. Every error is the whole failure text
// "invalid args `{name}` for command `{command}`: {reason}".
class Args {
public:
    Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}

    ReadResult<std::string> text(std::string_view name) const;
    ReadResult<std::optional<std::string>> opt_text(std::string_view name) const;
    // A text that names a file; one containing a NUL character is refused.
    ReadResult<std::string> path(std::string_view name) const;
    ReadResult<std::optional<std::string>> opt_path(std::string_view name) const;
    // A secret text (password, field value), kept in a wiping buffer.
    ReadResult<std::optional<kdbx::SecureString>> opt_secret(std::string_view name) const;
    ReadResult<kdbx::SecureString> secret(std::string_view name) const;
    ReadResult<std::uint64_t> index(std::string_view name) const;
    ReadResult<bool> boolean(std::string_view name) const;
    ReadResult<std::vector<std::string>> text_list(std::string_view name) const;
    // A required value read by `reader` (a record reader above).
    template <class T>
    ReadResult<T> record(std::string_view name, ReadResult<T> (*reader)(const Json&)) const {
        auto v = lookup(name);
        if (!v) return std::unexpected(v.error());
        auto r = reader(**v);
        if (!r) return std::unexpected(fail_text(name, r.error()));
        return r;
    }

    // An optional value read by `reader`; absent and null give none.
    template <class T>
    ReadResult<std::optional<T>> opt_record(std::string_view name, ReadResult<T> (*reader)(const Json&)) const {
        auto v = lookup(name, true);
        if (!v) return std::unexpected(v.error());
        if (*v == nullptr || (*v)->is_null()) return std::optional<T>{};
        auto r = reader(**v);
        if (!r) return std::unexpected(fail_text(name, r.error()));
        return std::optional<T>(std::move(*r));
    }
    // A signed whole number.
    ReadResult<std::int64_t> integer(std::string_view name) const;

    std::string fail_text(std::string_view name, std::string_view reason) const;

private:
    // The value under `name`; nullptr when absent and `optional`; a failure for a bytes payload
    // or an absent required key.
    ReadResult<const Json*> lookup(std::string_view name, bool optional = false) const;

    std::string_view command_;
    const Payload& payload_;
};


}  // namespace app
