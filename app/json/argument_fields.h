// The fields of the records that commands and the shell's services take as arguments, each read
// into a member of the record with the readers' failure texts. Optional fields take null for
// absent.
#pragma once

#include "app/json/read_errors.h"
#include "app/json/record_reader.h"
#include "app/json/value.h"
#include "app/json/value_readers.h"
#include "kdbx/secure_string.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

using ArgField = FieldReader<Json>;

bool has_nul(std::string_view s);
// The reason given for a path that contains a NUL character.
std::string nul_path_reason(std::string_view path);

// A path (`is_path`) containing a NUL character is refused.
ArgField text_field(std::string_view name, std::string& out, bool is_path = false);
ArgField opt_text_field(std::string_view name, std::optional<std::string>& out, bool is_path = false);
// A secret text, kept in a wiping buffer.
ReadResult<kdbx::SecureString> secret_of(const Json& v);
ArgField secret_field(std::string_view name, kdbx::SecureString& out);
ArgField opt_secret_field(std::string_view name, std::optional<kdbx::SecureString>& out);
ArgField bool_field(std::string_view name, bool& out);
ArgField opt_bool_field(std::string_view name, std::optional<bool>& out);
ArgField index_field(std::string_view name, std::uint64_t& out);
ArgField opt_index_field(std::string_view name, std::optional<std::uint64_t>& out);
ArgField list_field(std::string_view name, std::vector<std::string>& out);

// A record of these fields, from an object or an array of all of them.
template <std::size_t N>
ReadResult<void> read_all(const Json& value, std::string_view record, ArgField (&&fields)[N]) {
    return read_record<Json>(value, record, std::span<ArgField>(fields, N), N);
}

}  // namespace app
