// A test tool over the format library and the vault-file operations, for interoperability tests
// and benchmarks on test vaults:
//
//   kdbx-tool dump FILE [KEY OPTIONS]            the content as canonical JSON on standard output
//   kdbx-tool write IN.json OUT.kdbx --cipher aes|twofish|chacha20 --kdf aeskdf|argon2d|argon2id
//             [--rounds N] [--memory-kib N] [--iterations N] [--parallelism N]
//             [--compression gzip|none] [KEY OPTIONS]
//   kdbx-tool resave IN OUT [KEY OPTIONS]        opens and saves through the vault-file operations
//
// KEY OPTIONS: --password P, --password-file F (one trailing newline dropped), --keyfile K.
// --lang pt gives the core's messages in Portuguese. Failures print the core's message and exit 1;
// usage errors exit 2.
//
// The dump shows protected values in clear: it is meant for test vaults only.
#include "core/errors.h"
#include "core/vault_file.h"
#include "kdbx/model.h"

#include <botan/base64.h>
#include <botan/hash.h>
#include <botan/hex.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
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

struct Options {
    std::vector<std::string> positional;
    std::map<std::string, std::string> named;
};

constexpr std::string_view kValueOptions[] = {
    "--password", "--password-file", "--keyfile", "--lang",       "--cipher",      "--kdf",
    "--rounds",   "--memory-kib",    "--iterations", "--parallelism", "--compression",
};

std::optional<Options> parse_args(int argc, char** argv) {
    Options o;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        bool known = false;
        for (auto name : kValueOptions) {
            if (arg == name) {
                if (i + 1 >= argc) return std::nullopt;
                o.named[std::string(arg)] = argv[++i];
                known = true;
                break;
            }
        }
        if (known) continue;
        if (arg.starts_with("--")) return std::nullopt;
        o.positional.emplace_back(arg);
    }
    return o;
}

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

int fail_core(const core::CoreError& e) {
    std::cerr << core::core_error_display(e) << '\n';
    return 1;
}

int fail_usage(std::string_view message) {
    std::cerr << "kdbx-tool: " << message << '\n';
    return 2;
}

// Builds the credentials from the key options; an unreadable key or password file is reported
// as the core reports file errors.
std::optional<core::Credentials> credentials(const Options& o, int& status) {
    core::Credentials c;
    if (auto it = o.named.find("--password"); it != o.named.end()) {
        if (!it->second.empty()) c = core::credentials_from_password(std::string_view(it->second));
    } else if (auto pf = o.named.find("--password-file"); pf != o.named.end()) {
        auto text = read_file(pf->second);
        if (!text) {
            status = fail_core(core::CoreError::io_error({errno, std::generic_category()}));
            return std::nullopt;
        }
        if (text->ends_with('\n')) text->pop_back();
        if (!text->empty()) c = core::credentials_from_password(std::string_view(*text));
    }
    if (auto it = o.named.find("--keyfile"); it != o.named.end()) {
        auto bytes = read_file(it->second);
        if (!bytes) {
            status = fail_core(core::CoreError::io_error({errno, std::generic_category()}));
            return std::nullopt;
        }
        core::credentials_set_key_file(c, as_bytes(*bytes));
    }
    return c;
}

std::string sha256_hex(std::span<const std::uint8_t> data) {
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    hash->update(data.data(), data.size());
    return Botan::hex_encode(hash->final(), false);
}

std::string time_text(kdbx::Time t) { return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", t); }

std::optional<kdbx::Time> parse_time(const std::string& text) {
    int y = 0;
    unsigned mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d-%u-%uT%u:%u:%uZ", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{mo}, std::chrono::day{d}};
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    return kdbx::Time{std::chrono::sys_days{ymd}} + std::chrono::hours{h} + std::chrono::minutes{mi} +
           std::chrono::seconds{s};
}

// ---- dump ----

ordered_json dump_entry(const kdbx::Entry& e, const kdbx::Database& db, bool with_history) {
    ordered_json j;
    j["uuid"] = e.uuid.to_string();
    std::map<std::string, std::string> strings;
    std::vector<std::string> protect;
    for (const auto& f : e.strings) {
        strings[f.key] = std::string(f.value.view());
        if (f.protect) protect.push_back(f.key);
    }
    std::sort(protect.begin(), protect.end());
    j["strings"] = strings;
    j["protected"] = protect;
    std::map<std::string, std::string> attachments;
    for (const auto& b : e.binaries)
        attachments[b.key] = b.ref < db.binaries.size() ? sha256_hex(db.binaries[b.ref].data) : "missing";
    j["attachments"] = attachments;
    if (with_history) {
        ordered_json history = ordered_json::array();
        for (const auto& h : e.history) history.push_back({{"title", std::string(h.get("Title"))}});
        j["history"] = std::move(history);
    }
    return j;
}

ordered_json dump_group(const kdbx::Group& g, const kdbx::Database& db) {
    ordered_json j;
    j["uuid"] = g.uuid.to_string();
    j["name"] = g.name;
    ordered_json entries = ordered_json::array();
    for (const auto& e : g.entries) entries.push_back(dump_entry(e, db, true));
    j["entries"] = std::move(entries);
    ordered_json groups = ordered_json::array();
    for (const auto& c : g.groups) groups.push_back(dump_group(c, db));
    j["groups"] = std::move(groups);
    return j;
}

std::string_view cipher_name(kdbx::Cipher c) {
    switch (c) {
    case kdbx::Cipher::Aes256: return "aes";
    case kdbx::Cipher::Twofish: return "twofish";
    case kdbx::Cipher::ChaCha20: return "chacha20";
    }
    return "?";
}

ordered_json dump_format(const kdbx::FormatSettings& f, const std::optional<core::Version>& opened) {
    ordered_json j;
    j["version"] = opened ? fmt::format("{}.{}", opened->major, opened->minor) : "new";
    j["cipher"] = cipher_name(f.cipher);
    j["compression"] = f.compression == kdbx::Compression::GZip ? "gzip" : "none";
    ordered_json kdf;
    switch (f.kdf.kind) {
    case kdbx::KdfKind::AesKdf:
        kdf["kind"] = "aeskdf";
        kdf["rounds"] = f.kdf.rounds;
        break;
    case kdbx::KdfKind::Argon2d:
    case kdbx::KdfKind::Argon2id:
        kdf["kind"] = f.kdf.kind == kdbx::KdfKind::Argon2d ? "argon2d" : "argon2id";
        kdf["memory"] = f.kdf.memory;
        kdf["iterations"] = f.kdf.iterations;
        kdf["parallelism"] = f.kdf.parallelism;
        kdf["version"] = f.kdf.version;
        break;
    }
    j["kdf"] = std::move(kdf);
    return j;
}

int cmd_dump(const Options& o) {
    if (o.positional.size() != 1) return fail_usage("dump FILE [key options]");
    int status = 0;
    auto creds = credentials(o, status);
    if (!creds) return status;
    auto vault = core::vault_open_path(o.positional[0], *creds);
    if (!vault) return fail_core(vault.error());
    const kdbx::Database& db = vault->db;

    ordered_json j;
    j["meta"] = {{"name", db.meta.database_name.value_or("")}};
    j["root"] = dump_group(db.root, db);
    ordered_json deleted = ordered_json::array();
    for (const auto& d : db.deleted_objects)
        deleted.push_back({{"uuid", d.uuid.to_string()}, {"time", time_text(d.deletion_time)}});
    j["deleted"] = std::move(deleted);
    j["format"] = dump_format(db.format, vault->opened_version);
    std::cout << j.dump(2, ' ', false, ordered_json::error_handler_t::replace) << '\n';
    return 0;
}

// ---- write ----

// The input is the dump's content form, with attachments given by their bytes:
// {"name": {"text": "..."}} or {"name": {"base64": "..."}}; history items are whole entries.
kdbx::Uuid uuid_of(const ordered_json& j) {
    if (j.contains("uuid"))
        if (auto u = kdbx::Uuid::parse(j["uuid"].get<std::string>())) return *u;
    return kdbx::Uuid::random();
}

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
            f.protect = std::find(protect.begin(), protect.end(), key) != protect.end();
            e.strings.push_back(std::move(f));
        }
    if (j.contains("attachments")) {
        for (const auto& [name, spec] : j["attachments"].items()) {
            kdbx::SecureBytes data;
            if (spec.contains("text")) {
                const auto text = spec["text"].get<std::string>();
                data.assign(text.begin(), text.end());
            } else {
                data = Botan::base64_decode(spec["base64"].get<std::string>());
            }
            e.binaries.push_back({name, static_cast<std::uint32_t>(db.binaries.size())});
            db.binaries.push_back({std::move(data), false});
        }
    }
    if (j.contains("history"))
        for (const auto& h : j["history"]) {
            kdbx::Entry old = read_entry(h, db);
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

std::optional<std::uint64_t> number_option(const Options& o, const std::string& name, std::uint64_t fallback) {
    auto it = o.named.find(name);
    if (it == o.named.end()) return fallback;
    try {
        std::size_t used = 0;
        const auto v = std::stoull(it->second, &used);
        if (used != it->second.size()) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

int cmd_write(const Options& o) {
    if (o.positional.size() != 2) return fail_usage("write IN.json OUT.kdbx --cipher C --kdf K [options]");
    kdbx::FormatSettings format;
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
    if (!text) return fail_core(core::CoreError::io_error({errno, std::generic_category()}));

    kdbx::Database db = kdbx::Database::fresh(format);
    try {
        const auto j = ordered_json::parse(*text);
        const std::string name = j.value("name", "");
        db.meta.database_name = name;
        db.meta.generator = "kdbx-tool";
        if (j.contains("root")) {
            db.root = read_group(j["root"], db);
        } else {
            db.root.name = name;
        }
        if (j.contains("deleted"))
            for (const auto& d : j["deleted"]) {
                auto when = parse_time(d.value("time", ""));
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
    if (auto r = core::vault_save_to_path(vault->db, o.positional[1], *creds); !r) return fail_core(r.error());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail_usage("dump | write | resave (see the source's head for options)");
    const auto options = parse_args(argc, argv);
    if (!options) return fail_usage("unknown option or missing value");
    if (auto it = options->named.find("--lang"); it != options->named.end())
        core::set_language_flag(core::lang_selects_portuguese(it->second));
    const std::string_view command = argv[1];
    if (command == "dump") return cmd_dump(*options);
    if (command == "write") return cmd_write(*options);
    if (command == "resave") return cmd_resave(*options);
    return fail_usage(fmt::format("unknown command {}", command));
}
