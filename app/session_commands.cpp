// Vault session bodies: open, create, describe, save, synchronise and strengthen.
#include "app/bodies.h"
#include "app/conversions.h"
#include "core/unicode.h"
#include "app/local_vaults.h"
#include "app/state.h"
#include "app/user_files.h"
#include "core/history.h"
#include "core/merge.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

std::string format_text(core::Version v) { return fmt::format("KDBX {}.{}", v.major, v.minor); }

std::error_code last_error() { return {errno, std::generic_category()}; }

// The whole content of a file the user named, which must be a regular file.
std::expected<kdbx::SecureBytes, std::error_code> read_user_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const auto ec = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                                            : std::make_error_code(std::errc::invalid_argument);
        ::close(fd);
        return std::unexpected(ec);
    }
    kdbx::SecureBytes bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) bytes.resize(bytes.size() + 65536);  // the file grew meanwhile
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto ec = last_error();
            ::close(fd);
            return std::unexpected(ec);
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(done);
    return bytes;
}

std::string read_error(const std::error_code& ec) {
    return fmt::format(fmt::runtime(core::tr("could not read the file: {}", "não foi possível ler o ficheiro: {}")),
                       error_to_string(ec));
}

constexpr kdbx::KdfSettings kStandardKdf{kdbx::KdfKind::Argon2id, 0, 64ull << 20, 3, 2, 0x13};

}  // namespace

bool kdf_is_weak(const kdbx::KdfSettings& kdf) {
    if (kdf.kind == kdbx::KdfKind::AesKdf) return kdf.rounds < 100000;
    return kdf.memory < (16ull << 20) || kdf.iterations < 2;
}

VaultInfo vault_info_record(const core::Vault& vault) {
    const core::VaultSummary s = core::vault_info(vault);
    VaultInfo info;
    info.name = s.name;
    info.saves_as = format_text(s.saves_as);
    info.format = s.opened_version ? format_text(*s.opened_version) : info.saves_as;
    info.format_changes_on_save = s.opened_version && *s.opened_version != s.saves_as;
    info.kdf = s.kdf;
    info.kdf_weak = kdf_is_weak(vault.db.format.kdf);
    info.cipher = s.cipher;
    info.groups = s.groups;
    info.entries = s.entries;
    info.entries_in_recycle_bin = s.recycle_bin_entries;
    info.entries_with_totp = s.otp_entries;
    info.attachments = s.attachments;
    return info;
}

AppResult<core::Credentials> build_credentials(const std::optional<kdbx::SecureString>& password,
                                               const std::optional<std::string>& key_file) {
    core::Credentials key;
    if (key_file && !key_file->empty()) {
        auto bytes = read_key_file(*key_file);
        if (!bytes) return app_fail(fmt::format("key file: {}", error_to_string(bytes.error())));
        core::credentials_set_key_file(key, *bytes);
    }
    if (password && !password->empty()) {
        key.password = kdbx::SecureBytes(password->data(), password->data() + password->size());
    }
    if (!key.password && !key.key_file) return app_fail(core_error_to_string(core::CoreError::of(core::ErrorKind::NoCredentials)));
    return key;
}

AppResult<VaultStatus> AppState::status() {
    std::lock_guard lock(session_mu_);
    if (!session_) return VaultStatus{};
    return VaultStatus{true, path_to_text(session_->path), vault_info_record(session_->database), session_->unsaved};
}

void AppState::start_session(core::Vault vault, std::filesystem::path path, core::Credentials key,
                             std::array<std::uint8_t, 32> hash, const std::optional<std::string>& key_file) {
    Session s;
    s.database = std::move(vault);
    s.path = path;
    s.key = std::move(key);
    s.opened_at = now();
    s.file_hash = hash;
    install_session(std::move(s));
    quick_unlock_clear();
    recent_add(path, key_file);
    touch();
}

AppResult<VaultStatus> AppState::open(std::string path, std::optional<kdbx::SecureString> password,
                                      std::optional<std::string> key_file) {
    auto key = build_credentials(password, key_file);
    password.reset();
    if (!key) return std::unexpected(key.error());
    auto bytes = read_user_file(path);
    if (!bytes) return app_fail(read_error(bytes.error()));
    auto vault = core::vault_open_bytes(*bytes, *key);
    if (!vault) return app_fail(core_error_to_string(vault.error()));
    start_session(std::move(*vault), path, std::move(*key), sha256_of(*bytes), key_file);
    return status();
}

AppResult<VaultStatus> AppState::create(std::string path, std::string name, std::optional<kdbx::SecureString> password,
                                        std::optional<std::string> key_file) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        return app_fail(core::tr("a file with that name already exists", "já existe um ficheiro com esse nome"));
    }
    if (password && core::utf8_count(password->view()) <= 7) {
        return app_fail(core::tr("the master password must be at least 8 characters long",
                                 "a password mestra deve ter pelo menos 8 caracteres"));
    }
    auto key = build_credentials(password, key_file);
    password.reset();
    if (!key) return std::unexpected(key.error());
    std::string vault_name(core::trim_unicode(name));
    if (vault_name.empty()) vault_name = core::tr("Vault", "Cofre");
    core::Vault vault = core::vault_create_new(vault_name, core::KdfParams{});
    auto saved = core::vault_save_to_path(vault.db, path, *key);
    if (!saved) return app_fail(core_error_to_string(saved.error()));
    if (auto written = read_user_file(path); !written) return app_fail(error_to_string(written.error()));
    start_session(std::move(vault), path, std::move(*key), *saved, key_file);
    return status();
}

AppResult<VaultInfo> AppState::inspect(std::string path, std::optional<kdbx::SecureString> password,
                                       std::optional<std::string> key_file) {
    auto key = build_credentials(password, key_file);
    password.reset();
    if (!key) return std::unexpected(key.error());
    auto bytes = read_user_file(path);
    if (!bytes) return app_fail(core_error_to_string(core::CoreError::io_error(bytes.error())));
    auto vault = core::vault_open_bytes(*bytes, *key);
    if (!vault) return app_fail(core_error_to_string(vault.error()));
    return vault_info_record(*vault);
}

AppResult<std::optional<MergeReport>> AppState::save() {
    std::lock_guard lock(session_mu_);
    if (!session_) return app_fail(locked_error());
    Session& s = *session_;
    std::optional<MergeReport> report;
    auto on_disk = read_user_file(s.path);
    if (!on_disk) {
        // Only a missing file is written anew; any other failure keeps the file as it is.
        if (on_disk.error() != std::errc::no_such_file_or_directory) return app_fail(read_error(on_disk.error()));
    } else if (sha256_of(*on_disk) != s.file_hash) {
        // Another program changed the file since this one last read or wrote it: its copy is
        // merged in first.
        auto other = core::vault_open_bytes(*on_disk, s.key);
        if (!other) {
            return app_fail(fmt::format(
                fmt::runtime(core::tr("the file was changed elsewhere and could not be merged: {}",
                                      "o ficheiro foi alterado noutro lado e não foi possível fundir: {}")),
                core_error_to_string(other.error())));
        }
        auto counts = core::vault_sync_merge(s.database, other->db);
        if (!counts) return app_fail(core_error_to_string(counts.error()));
        report = MergeReport{true, counts->created, counts->updated, counts->moved, counts->deleted, 0, 0, 0,
                             std::nullopt};
    }
    auto saved = core::vault_save_to_path(s.database.db, s.path, s.key);
    if (!saved) return app_fail(core_error_to_string(saved.error()));
    // The read-back proves the file is readable; the kept hash is that of the bytes written.
    if (auto written = read_user_file(s.path); !written) return app_fail(error_to_string(written.error()));
    s.file_hash = *saved;
    s.unsaved = false;
    return report;
}

AppResult<std::optional<MergeReport>> AppState::sync() {
    {
        std::lock_guard lock(session_mu_);
        if (!session_) return app_fail(locked_error());
        auto on_disk = read_user_file(session_->path);
        if (!on_disk || sha256_of(*on_disk) == session_->file_hash) return std::optional<MergeReport>{};
    }
    return save();
}

AppResult<VaultStatus> AppState::strengthen_kdf() {
    touch();
    {
        std::lock_guard lock(session_mu_);
        if (!session_) return app_fail(locked_error());
        session_->database.db.format.kdf = kStandardKdf;
        core::history_maintain(session_->database);
        session_->unsaved = true;
    }
    if (auto saved = save(); !saved) return std::unexpected(saved.error());
    return status();
}

}  // namespace app
