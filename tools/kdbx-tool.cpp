// A test tool over the format library and the vault-file operations, for interoperability tests
// and benchmarks on test vaults:
//
//   kdbx-tool dump FILE [KEY OPTIONS]            the content as canonical JSON on standard output
//   kdbx-tool write IN.json OUT.kdbx --cipher aes|twofish|chacha20 --kdf aeskdf|argon2d|argon2id
//             [--rounds N] [--memory-kib N] [--iterations N] [--parallelism N]
//             [--compression gzip|none] [KEY OPTIONS]
//   kdbx-tool resave IN OUT [KEY OPTIONS]        opens and saves through the vault-file operations
//   kdbx-tool ls FILE [KEY OPTIONS]              every group and entry by its path, one a line
//   kdbx-tool xml FILE [KEY OPTIONS]             the inner XML document as the file holds it, each
//                                                protected value unmasked (what an inner stream
//                                                of None holds), on standard output
//   kdbx-tool wrap IN.xml OUT.kdbx [KEY OPTIONS]  a KDBX 4.1 file around an inner XML document
//             taken byte for byte, whose <Value Protected="True"> texts are given in clear and
//             masked in document order (ChaCha20, Argon2id of 1 MiB)
//
// KEY OPTIONS: --password P, --password-file F (one trailing newline dropped), --keyfile K.
// --lang pt gives the core's messages in Portuguese. Failures print the core's message and exit 1;
// usage errors exit 2.
//
// The dump shows protected values in clear: it is meant for test vaults only.
#include "core/errors.h"
#include "core/files.h"
#include "core/saving.h"
#include "core/vault_file.h"
#include "kdbx/base64.h"
#include "kdbx/frame.h"
#include "kdbx/model.h"
#include "kdbx/utf8.h"
#include "kdbx/xml_pull.h"

#include <botan/base64.h>
#include <botan/hex.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using nlohmann::ordered_json;

// A command line after the command word is split here into plain arguments, kept in order, and
// options, keyed by their full spelling with the leading dashes, such as "--keyfile".
struct Options {
    std::vector<std::string> positional;
    std::map<std::string, std::string> named;
};

// Each name here takes the argument after it as its value. A new option that stands alone, without
// a value, would need its own case in parse_args, which otherwise swallows the next argument.
constexpr std::string_view kValueOptions[] = {
    "--password", "--password-file", "--keyfile", "--lang",       "--cipher",      "--kdf",
    "--rounds",   "--memory-kib",    "--iterations", "--parallelism", "--compression",
};

// Starts at 2 because argv[0] is the program and argv[1] the command, which main reads itself. For
// "dump a.kdbx --password x" the result is one positional, "a.kdbx", and named["--password"] =
// "x". Which options suit which command is not checked here: one that a command doesn't look up
// has no effect.
std::optional<Options> parse_args(int argc, char** argv) {
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        bool known = false;
        for (auto name : kValueOptions) {
            if (arg == name) {
                // An option in last place has no value to take, so the whole command line is
                // refused and main exits with 2.
                if (i + 1 >= argc) return std::nullopt;
                // The value is taken as it stands, even if it begins with dashes, so a password
                // such as "--x" can be given. When an option is repeated, the last value wins.
                o.named[std::string(arg)] = argv[++i];
                known = true;
                break;
            }
        }
        if (known) continue;
        // Only a double dash marks an unknown option; an argument such as "-x" or "-" passes as a
        // positional.
        if (arg.starts_with("--")) return std::nullopt;
        o.positional.emplace_back(arg);
    }
    return o;
}

// Reads the whole file as bytes, with no newline translation. Callers report a failure from errno,
// so nothing that could change errno may come between this return and their use of it.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the exit code as well as printing, so that a command can end with "return
// fail_core(...)". The text follows the language main has set before running the command.
int fail_core(const core::CoreError& e) {
    std::cerr << core::core_error_display(e) << '\n';
    return 1;
}

// The counterpart of fail_core for messages that are the tool's own; these are in English whatever
// --lang says. Some commands also use it for input documents they can't read, which therefore exit
// with 2.
int fail_usage(std::string_view message) {
    std::cerr << "kdbx-tool: " << message << '\n';
    return 2;
}

// Builds the credentials from the key options; an unreadable key or password file is reported
// as the core reports file errors.
std::optional<core::Credentials> credentials(const Options& o, int& status) {
    // Starts with neither password nor key file, and is returned that way if no key option is
    // given. An empty optional from this function means the error has already been printed and
    // status holds the exit code.
    core::Credentials c;
    // --password takes precedence: when both are given, the password file isn't even read. An
    // empty password counts as no password, here and for the file below, so a vault locked by a
    // key file alone can be opened.
    if (auto it = o.named.find("--password"); it != o.named.end()) {
        if (!it->second.empty()) c = core::credentials_from_password(std::string_view(it->second));
    } else if (auto pf = o.named.find("--password-file"); pf != o.named.end()) {
        auto text = core::read_regular_file(pf->second);
        if (!text) {
            status = fail_core(core::CoreError::io_error(text.error()));
            return std::nullopt;
        }
        // Drops the newline that editors and echo add, and just one: "abc\n\n" gives the password
        // "abc\n". The rest is passed on as raw bytes, without a check of its encoding.
        if (!text->empty() && text->back() == '\n') text->pop_back();
        if (!text->empty()) c = core::credentials_from_password(std::span<const std::uint8_t>(*text));
    }
    // Has to follow the password step, which assigns the credentials as a whole and would wipe out
    // a key file set earlier.
    if (auto it = o.named.find("--keyfile"); it != o.named.end()) {
        auto bytes = core::read_regular_file(it->second);
        if (!bytes) {
            status = fail_core(core::CoreError::io_error(bytes.error()));
            return std::nullopt;
        }
        core::credentials_set_key_file(c, *bytes);
    }
    return c;
}

// The last argument asks Botan for lower-case digits. Dumps are compared as text, so a change of
// case would make equal attachments look different.
std::string sha256_hex(std::span<const std::uint8_t> data) {
    const core::Sha256 hash = core::sha256_of(data);
    return Botan::hex_encode(hash.data(), hash.size(), false);
}

std::string time_text(kdbx::Time t) { return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", t); }

// Reads the form time_text writes. The count of 6 demands that every number from year to second
// was read; anything less gives nothing, and the caller chooses the fallback.
std::optional<kdbx::Time> parse_time(const std::string& text) {
    int y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d-%u-%uT%u:%u:%uZ", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{mo}, std::chrono::day{d}};
    // ok() turns down dates the calendar doesn't have, such as 2023-02-30. A second of 60 is let
    // through for leap seconds and carries over in the sum below: 2016-12-31T23:59:60Z becomes
    // 2017-01-01T00:00:00Z.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    return kdbx::Time{std::chrono::sys_days{ymd}} + std::chrono::hours{h} + std::chrono::minutes{mi} +
           std::chrono::seconds{s};
}

// ---- dump ----

// The dump is written straight into one buffer (no document tree): with ten thousand entries the
// tree would cost as much as opening the file, and the benchmarks time this command.
class JsonOut {
public:
    // Appends bytes with neither escaping nor comma handling, so it is only for text that is
    // already valid where it lands.
    void raw(std::string_view s) { buf_.append(s.data(), s.data() + s.size()); }
    // A key takes the comma due before its member, then marks the state fresh so that the value
    // after the colon doesn't put one in as well.
    void key(std::string_view k) {
        comma();
        string(k);
        buf_.push_back(':');
        fresh_ = true;
    }
    // Serves objects and arrays alike. No nesting is tracked, so the caller must pair each open
    // with the matching close bracket.
    void open(char bracket) {
        comma();
        buf_.push_back(bracket);
        fresh_ = true;
    }
    // Clears the flag because the closed container is itself an element of its parent: the next
    // sibling needs a comma, even when the container was empty.
    void close(char bracket) {
        buf_.push_back(bracket);
        fresh_ = false;
    }
    void value(std::string_view s) {
        comma();
        string(s);
    }
    void number(std::uint64_t n) {
        comma();
        fmt::format_to(std::back_inserter(buf_), "{}", n);
    }
    // The comma operator guarantees that the key is written before the value; as two arguments of
    // one call their order would be open.
    void field(std::string_view k, std::string_view v) { key(k), value(v); }
    const fmt::memory_buffer& buffer() const { return buf_; }

private:
    // One flag is enough for any depth. Writing {"a":[1,2]} goes: open sets it, key "a" uses it up
    // and sets it again, open '[' does the same, 1 finds it set and gets no comma, 2 finds it
    // clear and gets one.
    void comma() {
        if (!fresh_) buf_.push_back(',');
        fresh_ = false;
    }
    // Escapes quotes, backslashes and control characters; invalid UTF-8 becomes U+FFFD so that
    // the output is always valid JSON.
    void string(std::string_view s) {
        buf_.push_back('"');
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c == '"' || c == '\\') {
                buf_.push_back('\\');
                buf_.push_back(static_cast<char>(c));
                ++i;
            } else if (c < 0x20) {
                fmt::format_to(std::back_inserter(buf_), "\\u{:04x}", c);
                ++i;
            } else if (c < 0x80) {
                buf_.push_back(static_cast<char>(c));
                ++i;
            } else {
                // Multi-byte sequences are copied whole when valid. The step's size moves the loop
                // on in both cases, so it must never be 0, or the loop wouldn't end.
                const kdbx::Utf8Step step = kdbx::utf8_step(s, i);
                raw(step.valid ? s.substr(i, step.size) : kdbx::kReplacementCharacter);
                i += step.size;
            }
        }
        buf_.push_back('"');
    }
    fmt::memory_buffer buf_;
    // True when nothing may be separated from what comes next: at the very start, after an opening
    // bracket and after a key's colon.
    bool fresh_ = true;
};

// Keeps a reference to the database, not a copy, so the opened vault must outlive the dumper.
struct Dumper {
    const kdbx::Database& db;
    std::vector<std::string> hashes;  // SHA-256 of each pool binary, computed once
    JsonOut out;

    explicit Dumper(const kdbx::Database& d) : db(d) {
        // Pushed in pool order, so that an attachment's ref indexes hashes just as it indexes
        // db.binaries. Entries that share a binary then share one hash computation.
        for (const auto& b : db.binaries) hashes.push_back(sha256_hex(b.data));
    }

    void entry(const kdbx::Entry& e) {
        out.open('{');
        out.field("uuid", e.uuid.to_string());
        // Pointers are sorted in place of the fields, which leaves the database unchanged and
        // makes no further copies of the values.
        std::vector<const kdbx::StringField*> fields;
        for (const auto& f : e.strings) fields.push_back(&f);
        // Sorting by key makes the dump independent of the order in which a program stored the
        // fields. The list of protected names below runs over the same sorted pointers.
        std::sort(fields.begin(), fields.end(), [](auto* a, auto* b) { return a->key < b->key; });
        out.key("strings");
        out.open('{');
        for (const auto* f : fields) out.field(f->key, f->value.view());
        out.close('}');
        out.key("protected");
        out.open('[');
        for (const auto* f : fields)
            if (f->protect) out.value(f->key);
        out.close(']');
        std::vector<const kdbx::BinaryRef*> refs;
        for (const auto& b : e.binaries) refs.push_back(&b);
        std::sort(refs.begin(), refs.end(), [](auto* a, auto* b) { return a->key < b->key; });
        out.key("attachments");
        out.open('{');
        // A ref beyond the pool is shown as "missing" instead of being used as an index: with two
        // binaries, refs 0 and 1 give hashes and ref 2 doesn't.
        for (const auto* b : refs) out.field(b->key, b->ref < hashes.size() ? hashes[b->ref] : "missing");
        out.close('}');
        out.key("history");
        out.open('[');
        // Of a history item only the title is shown, in stored order, so two dumps can agree while
        // older versions differ in other fields.
        for (const auto& h : e.history) {
            out.open('{');
            out.field("title", h.get("Title"));
            out.close('}');
        }
        out.close(']');
        out.close('}');
    }

    // Recurses through the subgroups. Unlike strings and attachments, entries and groups stay in
    // the file's order, so a reordering shows up as a difference.
    void group(const kdbx::Group& g) {
        out.open('{');
        out.field("uuid", g.uuid.to_string());
        out.field("name", g.name);
        out.key("entries");
        out.open('[');
        for (const auto& e : g.entries) entry(e);
        out.close(']');
        out.key("groups");
        out.open('[');
        for (const auto& c : g.groups) group(c);
        out.close(']');
        out.close('}');
    }

    void format(const kdbx::FormatSettings& f, const std::optional<core::Version>& opened) {
        out.open('{');
        out.field("version", opened ? fmt::format("{}.{}", opened->major, opened->minor) : "new");
        out.field("cipher", cipher_name(f.cipher));
        out.field("compression", f.compression == kdbx::Compression::GZip ? "gzip" : "none");
        out.key("kdf");
        out.open('{');
        // Only the parameters that the chosen KDF uses are written; the settings hold fields for
        // both kinds, and the idle ones would make like vaults look different.
        if (f.kdf.kind == kdbx::KdfKind::AesKdf) {
            out.field("kind", "aeskdf");
            out.key("rounds"), out.number(f.kdf.rounds);
        } else {
            out.field("kind", f.kdf.kind == kdbx::KdfKind::Argon2d ? "argon2d" : "argon2id");
            // In bytes, whereas the write command takes KiB: --memory-kib 1024 shows here as
            // 1048576.
            out.key("memory"), out.number(f.kdf.memory);
            out.key("iterations"), out.number(f.kdf.iterations);
            out.key("parallelism"), out.number(f.kdf.parallelism);
            out.key("version"), out.number(f.kdf.version);
        }
        out.close('}');
        out.close('}');
    }

    static std::string_view cipher_name(kdbx::Cipher c) {
        switch (c) {
        case kdbx::Cipher::Aes256: return "aes";
        case kdbx::Cipher::Twofish: return "twofish";
        case kdbx::Cipher::ChaCha20: return "chacha20";
        }
        // Reached only by a value outside the three enumerators; the switch has no default, so
        // compilers can warn when a new cipher isn't handled.
        return "?";
    }
};

int cmd_dump(const Options& o) {
    if (o.positional.size() != 1) return fail_usage("dump FILE [key options]");
    int status = 0;
    auto creds = credentials(o, status);
    // The message was printed inside credentials, so only its exit code is passed on.
    if (!creds) return status;
    auto vault = core::vault_open_path(o.positional[0], *creds);
    if (!vault) return fail_core(vault.error());
    const kdbx::Database& db = vault->db;

    Dumper d(db);
    d.out.open('{');
    d.out.key("meta");
    d.out.open('{');
    d.out.field("name", db.meta.database_name.value_or(""));
    d.out.close('}');
    d.out.key("root");
    d.group(db.root);
    d.out.key("deleted");
    d.out.open('[');
    for (const auto& del : db.deleted_objects) {
        d.out.open('{');
        d.out.field("uuid", del.uuid.to_string());
        d.out.field("time", time_text(del.deletion_time));
        d.out.close('}');
    }
    d.out.close(']');
    d.out.key("format");
    d.format(db.format, vault->opened_version);
    d.out.close('}');
    d.out.raw("\n");
    const auto& buf = d.out.buffer();
    std::fwrite(buf.data(), 1, buf.size(), stdout);
    // Output may still sit in stdio's buffer after fwrite, so an error such as a full disk can
    // surface as late as the flush; hence the exit code is taken from it.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// ---- ls ----

void list_group(const kdbx::Group& group, const std::string& prefix, std::string& out) {
    for (const auto& e : group.entries) {
        // An entry without a title still gets its line, holding just the prefix, so the number of
        // lines stays that of the entries and groups below the root.
        const kdbx::StringField* title = nullptr;
        for (const auto& f : e.strings)
            if (f.key == "Title") title = &f;
        out += prefix;
        if (title) out += title->value.view();
        out += '\n';
    }
    for (const auto& g : group.groups) {
        // The root's own name never appears, as the first call passes an empty prefix. A root with
        // entry "Bank" and group "Work" holding "Mail" lists "Bank", "Work/" and "Work/Mail". A
        // slash within a name isn't escaped.
        const std::string path = prefix + g.name + "/";
        out += path;
        out += '\n';
        list_group(g, path, out);
    }
}

int cmd_ls(const Options& o) {
    if (o.positional.size() != 1) return fail_usage("ls FILE [key options]");
    int status = 0;
    auto creds = credentials(o, status);
    if (!creds) return status;
    auto vault = core::vault_open_path(o.positional[0], *creds);
    if (!vault) return fail_core(vault.error());
    std::string out;
    list_group(vault->db.root, "", out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// ---- write ----

// The input is the dump's content form, with attachments given by their bytes:
// {"name": {"text": "..."}} or {"name": {"base64": "..."}}; history items are whole entries.
kdbx::Uuid uuid_of(const ordered_json& j) {
    if (j.contains("uuid"))
        if (auto u = kdbx::Uuid::parse(j["uuid"].get<std::string>())) return *u;
    // Also reached when a "uuid" is present but doesn't parse, so tests that compare UUIDs must
    // give well-formed ones.
    return kdbx::Uuid::random();
}

// Besides building the entry, this appends its attachments to the pool in db, so entries must be
// read into the database they will belong to. A wrongly typed field throws, and cmd_write catches
// it.
kdbx::Entry read_entry(const ordered_json& j, kdbx::Database& db) {
    kdbx::Entry e;
    e.uuid = uuid_of(j);
    e.times = kdbx::Times::fresh();
    std::vector<std::string> protect;
    if (j.contains("protected")) protect = j["protected"].get<std::vector<std::string>>();
    if (j.contains("strings"))
        for (const auto& [key, value] : j["strings"].items())
        {
            kdbx::StringField f;
            f.key = key;
            f.value = kdbx::SecureString(value.get<std::string>());
            // Protection is given by name, apart from the values. A name listed under "protected"
            // that has no string is ignored.
            f.protect = std::find(protect.begin(), protect.end(), key) != protect.end();
            e.strings.push_back(std::move(f));
        }
    if (j.contains("attachments")) {
        for (const auto& [name, given] : j["attachments"].items()) {
            kdbx::SecureBytes data;
            if (given.contains("text")) {
                const auto text = given["text"].get<std::string>();
                data.assign(text.begin(), text.end());
            } else {
                data = Botan::base64_decode(given["base64"].get<std::string>());
            }
            // The ref is the pool's size before the push on the next line, so the two must stay in
            // this order: with three binaries already there, the new one gets ref 3. Equal
            // contents aren't merged; each attachment takes its own slot.
            e.binaries.push_back({name, static_cast<std::uint32_t>(db.binaries.size())});
            db.binaries.push_back({std::move(data), false});
        }
    }
    if (j.contains("history"))
        for (const auto& h : j["history"]) {
            kdbx::Entry old = read_entry(h, db);
            // A history item is an older state of the same entry, so it takes the entry's UUID
            // over whatever its own JSON says or the random one it was given.
            old.uuid = e.uuid;
            e.history.push_back(std::move(old));
        }
    return e;
}

kdbx::Group read_group(const ordered_json& j, kdbx::Database& db) {
    kdbx::Group g;
    g.uuid = uuid_of(j);
    g.times = kdbx::Times::fresh();
    g.name = j.value("name", "");
    if (j.contains("entries"))
        for (const auto& e : j["entries"]) g.entries.push_back(read_entry(e, db));
    if (j.contains("groups"))
        for (const auto& c : j["groups"]) g.groups.push_back(read_group(c, db));
    return g;
}

// Keeps two cases apart: an option not given yields the fallback, while one given but unreadable
// yields nothing, which cmd_write turns into a usage error.
std::optional<std::uint64_t> number_option(const Options& o, const std::string& name, std::uint64_t fallback) {
    auto it = o.named.find(name);
    if (it == o.named.end()) return fallback;
    const std::string& text = it->second;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it can't use, so the end is compared as well: "12x"
    // reads 12 but ends early and is refused. "-1" fails because the type is unsigned, and a
    // number beyond 64 bits sets ec.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// Checks every option before touching a file, then reads the whole JSON, and saves only at the
// end, so a bad option or document leaves the output path alone.
int cmd_write(const Options& o) {
    if (o.positional.size() != 2) return fail_usage("write IN.json OUT.kdbx --cipher C --kdf K [options]");
    kdbx::FormatSettings format;
    // The cipher and the KDF have no default: leaving either out ends in the usage error below.
    // Compression, by contrast, falls back to gzip.
    const std::string cipher = o.named.contains("--cipher") ? o.named.at("--cipher") : "";
    if (cipher == "aes") format.cipher = kdbx::Cipher::Aes256;
    else if (cipher == "twofish") format.cipher = kdbx::Cipher::Twofish;
    else if (cipher == "chacha20") format.cipher = kdbx::Cipher::ChaCha20;
    else return fail_usage("--cipher aes|twofish|chacha20");
    const std::string kdf = o.named.contains("--kdf") ? o.named.at("--kdf") : "";
    if (kdf == "aeskdf") format.kdf.kind = kdbx::KdfKind::AesKdf;
    else if (kdf == "argon2d") format.kdf.kind = kdbx::KdfKind::Argon2d;
    else if (kdf == "argon2id") format.kdf.kind = kdbx::KdfKind::Argon2id;
    else return fail_usage("--kdf aeskdf|argon2d|argon2id");
    const std::string compression = o.named.contains("--compression") ? o.named.at("--compression") : "gzip";
    if (compression == "gzip") format.compression = kdbx::Compression::GZip;
    else if (compression == "none") format.compression = kdbx::Compression::None;
    else return fail_usage("--compression gzip|none");
    const auto rounds = number_option(o, "--rounds", 1000);
    const auto memory_kib = number_option(o, "--memory-kib", 1024);
    const auto iterations = number_option(o, "--iterations", 2);
    const auto parallelism = number_option(o, "--parallelism", 1);
    // The limit on parallelism guards the cast to 32 bits below, which would otherwise turn
    // 4294967297 into 1.
    if (!rounds || !memory_kib || !iterations || !parallelism || *parallelism > 0xFFFFFFFFu)
        return fail_usage("--rounds, --memory-kib, --iterations and --parallelism take whole numbers");
    format.kdf.rounds = *rounds;
    format.kdf.memory = *memory_kib * 1024;
    format.kdf.iterations = *iterations;
    format.kdf.parallelism = static_cast<std::uint32_t>(*parallelism);

    int status = 0;
    auto creds = credentials(o, status);
    if (!creds) return status;
    auto text = read_file(o.positional[0]);
    // errno must be read directly after read_file fails.
    if (!text) return fail_core(core::CoreError::io_error({errno, std::generic_category()}));

    kdbx::Database db = kdbx::Database::fresh(format);
    // Parsing, typed access and Base64 decoding all report bad input by throwing, so one handler
    // covers the whole build-up and names the input file.
    try {
        const auto j = ordered_json::parse(*text);
        const std::string name = j.value("name", "");
        db.meta.database_name = name;
        db.meta.generator = "kdbx-tool";
        if (j.contains("root")) {
            db.root = read_group(j["root"], db);
        } else {
            // Without a "root" the fresh database keeps the root group it was made with, and only
            // its name is set.
            db.root.name = name;
        }
        if (j.contains("deleted"))
            for (const auto& d : j["deleted"]) {
                auto when = parse_time(d.value("time", ""));
                // A deletion time that is absent or doesn't parse becomes the current time, so
                // such input gives a different file from run to run.
                db.deleted_objects.push_back({uuid_of(d), when.value_or(kdbx::now_seconds())});
            }
    } catch (const std::exception& e) {
        return fail_usage(fmt::format("{}: {}", o.positional[0], e.what()));
    }
    if (auto r = core::vault_save_to_path(db, o.positional[1], *creds); !r) return fail_core(r.error());
    return 0;
}

// ---- resave ----

int cmd_resave(const Options& o) {
    if (o.positional.size() != 2) return fail_usage("resave IN OUT [key options]");
    int status = 0;
    auto creds = credentials(o, status);
    if (!creds) return status;
    auto vault = core::vault_open_path(o.positional[0], *creds);
    if (!vault) return fail_core(vault.error());
    // Saves the database as opened, under the same credentials, so OUT opens with whatever opened
    // IN.
    if (auto r = core::vault_save_to_path(vault->db, o.positional[1], *creds); !r) return fail_core(r.error());
    return 0;
}

// ---- xml ----

// The values marked Protected="True" are masked by the inner stream in document order; each is
// unmasked where it stands, its Base64 of the same length, so that every other byte stays the
// file's own.
int cmd_xml(const Options& o) {
    if (o.positional.size() != 1) return fail_usage("xml FILE [key options]");
    int status = 0;
    auto creds = credentials(o, status);
    if (!creds) return status;
    auto key = core::make_vault_key(*creds);
    if (!key) return fail_core(key.error());
    auto file = core::read_regular_file(o.positional[0]);
    if (!file) return fail_core(core::CoreError::io_error(file.error()));
    // Stops at the decrypted payload instead of opening the vault into the model, since writing a
    // model out again wouldn't keep the document's bytes.
    auto payload = kdbx::open_payload(*file, *key);
    if (!payload) return fail_usage(fmt::format("{}: {}", o.positional[0], payload.error().detail));
    const auto xml = payload->xml();
    // Two copies of the same document: the parser works on scratch and the results go into out. As
    // replacements keep their length, an offset in one stays valid in the other.
    std::string out(xml.begin(), xml.end());
    std::vector<std::uint8_t> scratch(xml.begin(), xml.end());
    // The stream carries its position from one value to the next. Skipping a protected value that
    // has text, or taking two out of order, would garble all that follow.
    auto stream = kdbx::make_inner_stream(payload->inner, payload->inner_key);
    kdbx::XmlPull pull(scratch);
    for (auto event = pull.next(); event != kdbx::XmlPull::Event::Done; event = pull.next()) {
        if (event == kdbx::XmlPull::Event::Error || event == kdbx::XmlPull::Event::Doctype)
            return fail_usage(fmt::format("{}: the document does not read", o.positional[0]));
        if (event != kdbx::XmlPull::Event::Start || pull.attribute("Protected") != "True") continue;
        if (pull.next() != kdbx::XmlPull::Event::Text) continue;  // empty: nothing was masked
        const std::string_view text = pull.text();
        kdbx::SecureBytes value = Botan::base64_decode(text.data(), text.size());
        stream->apply(value);
        const std::string unmasked = Botan::base64_encode(value.data(), value.size());
        // Padded Base64 of the same bytes has the same length, 8 characters for 5 bytes. A
        // difference means the file's text held something more, such as line breaks, and replacing
        // it would shift every later offset.
        if (unmasked.size() != text.size()) return fail_usage("a protected value is not in plain Base64");
        // The text points into scratch, so its distance from the start of scratch is the place to
        // overwrite in out.
        out.replace(static_cast<std::size_t>(text.data() - reinterpret_cast<const char*>(scratch.data())), text.size(),
                    unmasked);
    }
    std::cout << out;
    return std::cout.flush() ? 0 : 1;
}

// ---- wrap ----

int cmd_wrap(const Options& o) {
    if (o.positional.size() != 2) return fail_usage("wrap IN.xml OUT.kdbx [key options]");
    int status = 0;
    auto creds = credentials(o, status);
    if (!creds) return status;
    auto key = core::make_vault_key(*creds);
    if (!key) return fail_core(key.error());
    auto text = read_file(o.positional[0]);
    if (!text) return fail_core(core::CoreError::io_error({errno, std::generic_category()}));
    kdbx::FormatSettings format;
    // The unit is bytes, so this is 1 MiB; together with a single pass it keeps key derivation
    // short.
    format.kdf.memory = 1 << 20;
    format.kdf.iterations = 1;
    format.kdf.parallelism = 1;
    // seal_payload supplies the stream and the output buffer, so masking happens while the
    // document is written. The lambda borrows text by reference, which must live until that call
    // returns.
    const auto write = [&](kdbx::InnerStream& stream, kdbx::PageBuffer& out) -> kdbx::Result<void> {
        // Only this exact spelling is found. A tag with other spacing, quotes or further
        // attributes is copied as it stands, its value unmasked.
        static constexpr std::string_view open = R"(<Value Protected="True">)", close = "</Value>";
        std::string_view rest = *text;
        for (std::size_t at; (at = rest.find(open)) != std::string_view::npos;) {
            const std::size_t begin = at + open.size(), end = rest.find(close, begin);
            // An opening tag that is never closed ends the search, and the append after the loop
            // copies it with the rest.
            if (end == std::string_view::npos) break;
            // Copies up to and including the opening tag, which is 24 characters long. With the
            // tag at 10, begin is 34, so 34 bytes go out before the masked value.
            out.append(rest.data(), begin);
            kdbx::SecureBytes value(rest.begin() + begin, rest.begin() + end);
            // The same call that unmasks in cmd_xml masks here. Values pass through in document
            // order, the order in which a reader will unmask them.
            stream.apply(value);
            const std::size_t size = kdbx::base64_size(value.size());
            std::uint8_t* at_end = out.room(size);
            // Commits what base64_write really wrote, measured from the pointer it returns, not
            // the size reserved.
            out.commit(static_cast<std::size_t>(kdbx::base64_write(value, at_end) - at_end));
            // Continues at the closing tag, not after it, so "</Value>" is copied by the next
            // append. Offsets in the next round count from this new start.
            rest.remove_prefix(end);
        }
        out.append(rest.data(), rest.size());
        return {};
    };
    auto bytes = kdbx::seal_payload(format, {}, *key, write);
    if (!bytes) return fail_core(core::from_write_error(bytes.error()));
    auto written = core::vault_write_bytes(*bytes, o.positional[1]);
    return written ? 0 : fail_core(written.error());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail_usage("dump | write | resave | ls | xml | wrap (see the source's head for options)");
    const auto options = parse_args(argc, argv);
    if (!options) return fail_usage("unknown option or missing value");
    // Set before any command runs, so that every core message the command prints is in the chosen
    // language.
    if (auto it = options->named.find("--lang"); it != options->named.end())
        core::set_language_flag(core::lang_selects_portuguese(it->second));
    const std::string_view command = argv[1];
    if (command == "dump") return cmd_dump(*options);
    if (command == "write") return cmd_write(*options);
    if (command == "resave") return cmd_resave(*options);
    if (command == "ls") return cmd_ls(*options);
    if (command == "xml") return cmd_xml(*options);
    if (command == "wrap") return cmd_wrap(*options);
    return fail_usage(fmt::format("unknown command {}", command));
}
