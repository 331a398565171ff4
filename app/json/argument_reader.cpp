/*
 * Turns a command's payload into typed values. Args fetches one top-level key at a time through
 * lookup, converts it and puts the argument's and command's names around a reader's failure. The
 * read_ functions do this for nested records: they bind a list of fields to a fresh record and
 * return it only if the whole read succeeded. scrub_json empties the string values of a document,
 * so it must run after the values needed have been taken out.
 */
#include "app/json/argument_reader.h"

#include "app/json/argument_fields.h"
#include "app/json/read_errors.h"
#include "app/json/record_reader.h"
#include "app/json/value_readers.h"

#include <botan/mem_ops.h>
#include <fmt/format.h>

#include <limits>
#include <vector>

namespace app {

// Walks with its own stack: a request nested a hundred thousand levels deep must not exhaust
// the thread's stack.
template <class J>
void scrub_strings(J& root) {
    // Points into the document itself; the pointers stay valid because the walk neither adds nor
    // removes elements.
    std::vector<J*> pending{&root};
    while (!pending.empty()) {
        J& value = *pending.back();
        pending.pop_back();
        if (value.is_string()) {
            auto& s = value.template get_ref<std::string&>();
            // Wipes the capacity, not just the size, to reach bytes left behind the end by a
            // longer earlier text. clear() alone would only reset the length.
            if (s.capacity() > 0) Botan::secure_scrub_memory(s.data(), s.capacity());
            s.clear();
        } else if (value.is_structured()) {
            // Iterating over an object yields its values; the keys are left as they are.
            for (auto& item : value) pending.push_back(&item);
        }
    }
}

void scrub_json(Json& value) { scrub_strings(value); }
void scrub_json(OJson& value) { scrub_strings(value); }

ReadResult<core::CustomField> read_field_input(const Json& value) {
    core::CustomField out;
    // The fields refer to `out`, so they are built and used within this one call, before `out` is
    // returned.
    auto r = read_all(value, "struct FieldInputDto",
                      {text_field("key", out.key), secret_field("value", out.value),
                       bool_field("protected", out.protect)});
    if (!r) return std::unexpected(r.error());
    return out;
}

ReadResult<core::EntryInput> read_entry_input(const Json& value) {
    core::EntryInput out;
    // The field factories cover plain values only, so the nested list gets a reader of its own,
    // which runs read_field_input on its items. The key is required, though its list may be empty.
    ArgField custom{"customFields", true, [&out](const Json& v) -> ReadResult<void> {
                     auto l = read_list(v, &read_field_input);
                     if (!l) return std::unexpected(l.error());
                     out.custom_fields = std::move(*l);
                     return {};
                 }};
    auto r = read_all(value, "struct EntryInputDto",
                      {text_field("title", out.title), text_field("username", out.username),
                       secret_field("password", out.password), text_field("url", out.url),
                       text_field("notes", out.notes), list_field("tags", out.tags),
                       opt_secret_field("otp", out.otp), std::move(custom)});
    if (!r) return std::unexpected(r.error());
    return out;
}

ReadResult<OtpChoice> read_otp_choice(const Json& value) {
    OtpChoice out;
    auto r = read_all(value, "struct OtpChoice", {index_field("key", out.key), text_field("target", out.target)});
    if (!r) return std::unexpected(r.error());
    return out;
}

ReadResult<std::vector<OtpChoice>> read_otp_choices(const Json& value) { return read_list(value, &read_otp_choice); }

ReadResult<CopyRequest> read_copy_request(const Json& value) {
    CopyRequest out;
    // The `true` flags mark the four paths, where a NUL character is refused; passwords may
    // contain one.
    auto r = read_all(value, "struct CopyRequest",
                      {text_field("source", out.source, true), opt_secret_field("password", out.password),
                       opt_text_field("keyFile", out.key_file, true), text_field("dest", out.dest, true),
                       opt_secret_field("newPassword", out.new_password),
                       opt_text_field("newKeyFile", out.new_key_file, true)});
    if (!r) return std::unexpected(r.error());
    return out;
}

ReadResult<GenOptions> read_gen_options(const Json& value) {
    GenOptions out;
    // Only `mode` is required, and its text is not checked here. Options left out stay empty, so
    // that generate_body can tell them from values that were given.
    auto r = read_all(value, "struct GenOptions",
                      {text_field("mode", out.mode), opt_index_field("length", out.length),
                       opt_bool_field("lowercase", out.lowercase), opt_bool_field("uppercase", out.uppercase),
                       opt_bool_field("digits", out.digits), opt_bool_field("symbols", out.symbols),
                       opt_bool_field("excludeAmbiguous", out.exclude_ambiguous),
                       opt_index_field("words", out.words), opt_text_field("separator", out.separator),
                       opt_bool_field("capitalize", out.capitalize),
                       opt_bool_field("includeNumber", out.include_number)});
    if (!r) return std::unexpected(r.error());
    return out;
}

ReadResult<ImportMode> read_import_mode(const Json& value) {
    auto v = read_unit_variant(value, {"open", "merge"});
    if (!v) return std::unexpected(v.error());
    // `*v` is the position in the list above, so reordering those names would swap the two modes.
    return *v == 0 ? ImportMode::Open : ImportMode::Merge;
}

// A missing `id` reads: invalid args `id` for command `group_delete`: command group_delete missing
// required key id.
std::string Args::fail_text(std::string_view name, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", name, command_, reason);
}

// Has three outcomes: a pointer to the value, a null pointer for an optional key that is absent,
// or a failure. The pointer leads into the payload and is good only while that lives and is not
// changed.
ReadResult<const Json*> Args::lookup(std::string_view name, bool optional) const {
    // Comes first, so a bytes payload fails even where the argument is optional.
    if (payload_.is_bytes) {
        return read_fail(fail_text(name, fmt::format("command {} expected a value for key {} but the IPC call used "
                                                     "a bytes payload",
                                                     command_, name)));
    }
    if (payload_.json.is_object()) {
        auto it = payload_.json.find(name);
        // A key present with the value null gives a pointer to that null, not a null pointer;
        // readers of optional arguments have to expect both.
        if (it != payload_.json.end()) return &*it;
    }
    if (optional) return static_cast<const Json*>(nullptr);
    return read_fail(fail_text(name, fmt::format("command {} missing required key {}", command_, name)));
}

ReadResult<std::string> Args::text(std::string_view name) const {
    auto v = lookup(name);
    // Failures of lookup already went through fail_text and are passed on as they are. Only the
    // reader's bare reason below is wrapped, so the prefix appears once.
    if (!v) return std::unexpected(v.error());
    auto s = read_string(**v);
    if (!s) return std::unexpected(fail_text(name, s.error()));
    return s;
}

ReadResult<std::optional<std::string>> Args::opt_text(std::string_view name) const {
    auto v = lookup(name, true);
    if (!v) return std::unexpected(v.error());
    // `*v` may be a null pointer here, so it is handed over without being dereferenced.
    auto s = read_opt_string(*v);
    if (!s) return std::unexpected(fail_text(name, s.error()));
    return s;
}

ReadResult<std::string> Args::path(std::string_view name) const {
    auto s = text(name);
    // A failed read skips the check and returns with its own text.
    if (s && has_nul(*s)) return std::unexpected(fail_text(name, nul_path_reason(*s)));
    return s;
}

ReadResult<std::optional<std::string>> Args::opt_path(std::string_view name) const {
    auto s = opt_text(name);
    // The order matters: the read must have succeeded and a value must be there before it can be
    // searched.
    if (s && *s && has_nul(**s)) return std::unexpected(fail_text(name, nul_path_reason(**s)));
    return s;
}

ReadResult<std::optional<kdbx::SecureString>> Args::opt_secret(std::string_view name) const {
    auto v = lookup(name, true);
    if (!v) return std::unexpected(v.error());
    // An absent key and a null both mean no secret. The pointer test has to come first, and both
    // before `**v` below.
    if (*v == nullptr || (*v)->is_null()) return std::optional<kdbx::SecureString>{};
    auto s = secret_of(**v);
    if (!s) return std::unexpected(fail_text(name, s.error()));
    return std::optional<kdbx::SecureString>(std::move(*s));
}

ReadResult<kdbx::SecureString> Args::secret(std::string_view name) const {
    auto v = lookup(name);
    if (!v) return std::unexpected(v.error());
    // An empty string is a secret too; only a missing key or a value that is not a string fails.
    auto s = secret_of(**v);
    if (!s) return std::unexpected(fail_text(name, s.error()));
    return s;
}

ReadResult<std::uint64_t> Args::index(std::string_view name) const {
    auto v = lookup(name);
    if (!v) return std::unexpected(v.error());
    // Takes the same full range as index_field, so an index too large for its list is for the
    // command to refuse.
    auto n = read_unsigned(**v, std::numeric_limits<std::uint64_t>::max(), "u64");
    if (!n) return std::unexpected(fail_text(name, n.error()));
    return n;
}

ReadResult<std::int64_t> Args::integer(std::string_view name) const {
    auto v = lookup(name);
    if (!v) return std::unexpected(v.error());
    auto n = read_signed(**v);
    if (!n) return std::unexpected(fail_text(name, n.error()));
    return n;
}

ReadResult<bool> Args::boolean(std::string_view name) const {
    auto v = lookup(name);
    if (!v) return std::unexpected(v.error());
    auto b = read_bool(**v);
    if (!b) return std::unexpected(fail_text(name, b.error()));
    return b;
}

ReadResult<std::vector<std::string>> Args::text_list(std::string_view name) const {
    auto v = lookup(name);
    if (!v) return std::unexpected(v.error());
    auto l = read_string_list(**v);
    if (!l) return std::unexpected(fail_text(name, l.error()));
    return l;
}

}  // namespace app
