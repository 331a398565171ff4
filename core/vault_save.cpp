#include "core/vault_save.h"

#include <botan/hash.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace core {
namespace fs = std::filesystem;

namespace {

// How long a save waits for another instance's save of the same folder.
constexpr auto kLockWait = std::chrono::minutes(2);
// Without the folder's lock a temporary file may belong to a save running right now; only
// files this old are taken to be left over.
constexpr auto kStaleAge = std::chrono::hours(1);

// Follows symbolic links so that saving replaces the file they point to, not the link.
fs::path resolve_links(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
        fs::path target = fs::read_symlink(path, ec);
        if (ec) return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

std::atomic<bool> exchange_enabled{true};
std::function<void()> before_replace;

// Errors of file systems that do not offer an exchange or a no-replace rename.
bool unsupported(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP; }

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The same file, unchanged as far as its metadata tells.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && same_time(a.st_mtim, b.st_mtim) &&
           same_time(a.st_ctim, b.st_ctim);
}

std::error_code flush_and_close(TempFile& temp) {
    std::error_code ec;
    if (::fsync(temp.fd.get()) != 0) ec = errno == ENOSPC || errno == EDQUOT ? FileErrc::NoSpace : last_error();
    if (const auto closed = temp.fd.close(); !ec) ec = closed;
    return ec;
}

// The new file takes the old one's owner and group where the system allows it (the group
// alone when only that is allowed), and its permission bits.
void keep_owner(int fd, const struct stat& old) {
    // When neither is allowed the file keeps this user's owner and group.
    [[maybe_unused]] const bool kept =
        ::fchown(fd, old.st_uid, old.st_gid) == 0 || ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
    // A change of owner clears the set-id bits; the mode is set again after it.
    (void)::fchmod(fd, old.st_mode & 07777);
}

}  // namespace

namespace detail {

void set_exchange_enabled(bool enabled) { exchange_enabled = enabled; }
void set_before_replace(std::function<void()> hook) { before_replace = std::move(hook); }

std::error_code copy_backup(int folder, const std::string& name, const std::string& backup_name,
                            std::span<const std::uint8_t> bytes, mode_t mode) {
    auto temp = create_temporary(folder, name, mode);
    if (!temp) return temp.error();
    std::error_code ec = write_all(temp->fd.get(), bytes);
    if (!ec) ec = flush_and_close(*temp);
    if (!ec && ::renameat(folder, temp->name.c_str(), folder, backup_name.c_str()) != 0) ec = last_error();
    if (ec) ::unlinkat(folder, temp->name.c_str(), 0);
    return ec;
}

}  // namespace detail

CoreResult<VaultSave> VaultSave::begin(const fs::path& target) {
    // A trailing separator is ignored when the last component is taken.
    std::string text = target.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    VaultSave save;
    save.path_ = resolve_links(fs::path(text));
    const fs::path name = save.path_.filename();
    if (name.empty() || name == "." || name == ".." || text == "/")
        return fail(CoreError::invalid(texts::path_without_file_name));
    save.name_ = name.native();
    fs::path dir = save.path_.parent_path();
    if (dir.empty()) dir = ".";
    save.folder_ = Fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // A folder that may be written but not listed still takes the save, without lock or cleanup.
    if (!save.folder_ && errno == EACCES) save.folder_ = Fd{::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!save.folder_) return fail(CoreError::io_error(last_error()));

    // A file system without locks (some network ones) saves without it.
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
        if (::flock(save.folder_.get(), LOCK_EX | LOCK_NB) == 0) {
            save.locked_ = true;
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) break;
        if (std::chrono::steady_clock::now() > deadline) {
            return fail(CoreError::with_detail(
                ErrorKind::Save, tr(texts::another_save_unfinished)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    save.remove_stale_temporaries();
    return save;
}

void VaultSave::remove_stale_temporaries() const {
    const int copy = ::dup(folder_.get());
    if (copy < 0) return;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return;
    }
    const auto now = std::chrono::system_clock::now();
    while (const dirent* entry = ::readdir(dir)) {
        if (!is_temporary_name(entry->d_name, name_)) continue;
        struct stat st {};
        if (::fstatat(folder_.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const auto modified = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
        // Every save of this program holds the lock while its temporary file exists.
        if (locked_ || now - modified > kStaleAge) ::unlinkat(folder_.get(), entry->d_name, 0);
    }
    ::closedir(dir);
}

CoreResult<VaultSave::Look> VaultSave::look_through(const std::string& name, const Reader& consume) const {
    Look l;
    Fd file{::openat(folder_.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)};
    if (!file) {
        if (errno == ENOENT) return l;
        return fail(CoreError::io_error(last_error()));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) return fail(CoreError::io_error(last_error()));
    if (!S_ISREG(st.st_mode)) return fail(CoreError::io_error(make_error_code(FileErrc::NotRegular)));
    auto hash = consume(file.get());
    if (!hash) return fail(hash.error());
    if (::fstat(file.get(), &l.st) != 0) return fail(CoreError::io_error(last_error()));
    l.exists = true;
    l.hash = *hash;
    return l;
}

CoreResult<VaultSave::Look> VaultSave::look_at(const std::string& name, kdbx::SecureBytes* bytes) const {
    return look_through(name, [bytes](int fd) -> CoreResult<Sha256> {
        if (bytes) {
            auto content = read_regular_fd(fd);
            if (!content) return fail(CoreError::io_error(content.error()));
            *bytes = std::move(*content);
            return sha256_of(*bytes);
        }
        kdbx::FileInput in(fd);
        auto digest = in.finish();
        if (!digest) return fail(CoreError::io_error(digest.error().io));
        return *digest;
    });
}

CoreResult<bool> VaultSave::read_through(const Reader& consume) {
    auto now = look_through(name_, consume);
    if (!now) return fail(now.error());
    seen_ = *now;
    return now->exists;
}

CoreResult<std::optional<Sha256>> VaultSave::read() {
    auto now = look(nullptr);
    if (!now) return fail(now.error());
    seen_ = *now;
    if (!now->exists) return std::optional<Sha256>{};
    return std::optional<Sha256>(now->hash);
}

std::error_code VaultSave::replace_backup(const Look& now, std::span<const std::uint8_t> current) const {
    const std::string backup = name_ + ".bak";
    // A second name for the current file, renamed over the old backup: the old backup stays
    // whole until the new one is complete, and a link planted at its name is replaced.
    const std::string linked = temporary_name(name_);
    if (::linkat(folder_.get(), name_.c_str(), folder_.get(), linked.c_str(), 0) == 0) {
        const auto ec = rename_to_backup(linked);
        if (ec) ::unlinkat(folder_.get(), linked.c_str(), 0);
        return ec;
    }
    return detail::copy_backup(folder_.get(), name_, backup, current, now.st.st_mode & 07777);
}

std::error_code VaultSave::rename_to_backup(const std::string& from) const {
    const std::string backup = name_ + ".bak";
    if (::renameat(folder_.get(), from.c_str(), folder_.get(), backup.c_str()) != 0) return last_error();
    // A backup that already is the same file (a save killed between its backup and its
    // rename) makes the rename a no-op that leaves the other name behind.
    ::unlinkat(folder_.get(), from.c_str(), 0);
    return {};
}

CoreResult<std::optional<Sha256>> VaultSave::commit(std::span<const std::uint8_t> bytes) {
    return commit_from([bytes](const kdbx::ByteSink& out) -> CoreResult<void> {
        if (auto r = out(bytes); !r) return fail(CoreError::io_error(r.error().io));
        return {};
    });
}

CoreResult<std::optional<Sha256>> VaultSave::commit_from(const Writer& write) {
    // What the file must still be when it is replaced: what `read` saw, else what is there now.
    Look expected;
    if (seen_) {
        struct stat st {};
        const bool exists = ::fstatat(folder_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists != seen_->exists || (exists && !same_file(st, seen_->st))) return std::optional<Sha256>{};
        expected = *seen_;
    } else {
        auto now = look(nullptr);
        if (!now) return fail(now.error());
        expected = *now;
    }

    // The saved file keeps the old one's permission bits, owner and group; a new one is private.
    auto temp = create_temporary(folder_.get(), name_, expected.exists ? expected.st.st_mode & 07777 : 0600);
    if (!temp) return fail(CoreError::io_error(temp.error()));
    const std::string temp_name = temp->name;
    auto remove_temp = [&] { ::unlinkat(folder_.get(), temp_name.c_str(), 0); };
    auto abandon = [&](std::error_code ec) {
        temp->fd.reset();
        remove_temp();
        return fail(CoreError::io_error(ec));
    };
    const auto changed = [&] {
        remove_temp();
        return std::optional<Sha256>{};
    };
    if (expected.exists) keep_owner(temp->fd.get(), expected.st);
    // The bytes are hashed as they are written.
    auto sha = Botan::HashFunction::create_or_throw("SHA-256");
    const int fd = temp->fd.get();
    const kdbx::ByteSink sink = [fd, &sha](std::span<const std::uint8_t> piece) -> kdbx::Result<void> {
        if (auto ec = write_all(fd, piece)) return std::unexpected(kdbx::Error{kdbx::Errc::Io, "write", 0, 0, ec, {}});
        sha->update(piece.data(), piece.size());
        return {};
    };
    if (auto r = write(sink); !r) {
        temp->fd.reset();
        remove_temp();
        return fail(r.error());
    }
    Sha256 hash{};
    sha->final(hash.data());
    struct stat ours {};
    if (::fstat(temp->fd.get(), &ours) != 0) return abandon(last_error());
    if (auto ec = flush_and_close(*temp)) return abandon(ec);
    const auto done = [&] {
        sync_folder(folder_.get());
        seen_.reset();
        return std::optional<Sha256>(hash);
    };
    auto is_ours = [&](const std::string& name) {
        struct stat st {};
        return ::fstatat(folder_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == ours.st_dev &&
               st.st_ino == ours.st_ino;
    };

    if (before_replace) before_replace();
    const bool exchange = exchange_enabled;
    if (!expected.exists) {
        // Placed only if no file appeared meanwhile.
        if (exchange) {
            if (::renameat2(folder_.get(), temp_name.c_str(), folder_.get(), name_.c_str(), RENAME_NOREPLACE) == 0)
                return done();
            if (errno == EEXIST) return changed();
            if (!unsupported(errno)) return abandon(last_error());
        }
        struct stat st {};
        if (::fstatat(folder_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return changed();
        if (::renameat(folder_.get(), temp_name.c_str(), folder_.get(), name_.c_str()) != 0) return abandon(last_error());
        return done();
    }

    // The new file and the old trade places in one step; the old one, now under the temporary
    // name, is then checked at leisure. If another program replaced or changed the file in
    // the meantime, its version is put back and the caller merges it.
    if (exchange &&
        ::renameat2(folder_.get(), temp_name.c_str(), folder_.get(), name_.c_str(), RENAME_EXCHANGE) == 0) {
        // Puts the displaced file back under the vault's name and drops ours.
        auto put_back = [&] {
            if (::renameat2(folder_.get(), temp_name.c_str(), folder_.get(), name_.c_str(), RENAME_EXCHANGE) == 0) {
                if (is_ours(temp_name)) remove_temp();
            } else if (errno == ENOENT) {
                // The vault's name was removed meanwhile: the displaced file takes it again.
                ::renameat2(folder_.get(), temp_name.c_str(), folder_.get(), name_.c_str(), RENAME_NOREPLACE);
            }
        };
        auto displaced = look_at(temp_name, nullptr);
        const bool expected_file = displaced && displaced->exists && displaced->st.st_dev == expected.st.st_dev &&
                                   displaced->st.st_ino == expected.st.st_ino && displaced->hash == expected.hash;
        if (!expected_file) {
            put_back();
            return std::optional<Sha256>{};
        }
        // The old file itself becomes the backup; without a backup it goes back as it was.
        const auto ec = rename_to_backup(temp_name);
        if (!ec) return done();
        put_back();
        return fail(CoreError::io_error(ec));
    }
    if (exchange && errno == ENOENT) return changed();  // removed meanwhile: it is written anew
    if (exchange && !unsupported(errno)) return abandon(last_error());

    // Without an exchange (some network and removable file systems) the last look comes right
    // before the backup and the rename.
    kdbx::SecureBytes current;
    auto last = look(&current);
    if (!last) {
        remove_temp();
        return fail(last.error());
    }
    if (!last->exists || !same_file(last->st, expected.st) || last->hash != expected.hash) return changed();
    if (auto ec = replace_backup(*last, current)) return abandon(ec);
    if (::renameat(folder_.get(), temp_name.c_str(), folder_.get(), name_.c_str()) != 0) return abandon(last_error());
    return done();
}

}  // namespace core
