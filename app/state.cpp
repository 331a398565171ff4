/*
 * Carries out opening, locking, idle checks and settings changes on the program's state. A
 * settings change is made in memory under its mutex, which is released before a copy is written to
 * disk, so file work does not hold up other readers. A session enters through start_session and
 * leaves through lock, which may keep a short quick-unlock record behind. Time comes from the
 * injected clock, so idle and expiry rules can be driven without waiting.
 */
#include "app/state.h"

#include "app/local_vaults.h"

#include "core/errors.h"
#include "core/files.h"
#include "core/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace app {
namespace {

constexpr std::uint32_t kMaxAutoLockMinutes = 240;
constexpr std::uint32_t kMinClipboardSeconds = 5;
constexpr std::uint32_t kMaxClipboardSeconds = 600;
constexpr std::size_t kMaxRecent = 8;
constexpr auto kQuickUnlockLifetime = std::chrono::seconds(86400);

// A path with an embedded zero byte is refused first, because stat would stop at that byte and
// test a shorter, different path.
bool path_exists(const std::string& path) {
    if (path.find('\0') != std::string::npos) return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Whether `path` is a regular file of mode 0600 whose bytes are exactly `text`.
bool file_holds(const std::filesystem::path& path, std::string_view text) {
    // With O_NOFOLLOW a symbolic link at this path fails to open and counts as not holding the
    // text, so the caller goes on to write.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The mask covers the permission bits and the set-id and sticky bits, so 0640 or 04600 does
    // not pass as 0600.
    bool same = ::fstat(fd, &st) == 0 && (st.st_mode & 07777) == 0600;
    if (same) {
        const auto bytes = core::read_regular_fd(fd, text.size());
        same = bytes && std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()) == text;
    }
    ::close(fd);
    return same;
}

}  // namespace

// Strips one known wrapper, then parses what is left. Braces make 38 characters and the
// "urn:uuid:" prefix makes 45; both leave 36. Only 32 or 36 characters reach the parser, and other
// lengths fail with the same message as bad digits.
AppResult<kdbx::Uuid> parse_id(std::string_view text) {
    std::string_view inner = text;
    if (inner.size() == 38 && inner.front() == '{' && inner.back() == '}') {
        inner = inner.substr(1, 36);
    } else if (inner.size() == 45 && inner.substr(0, 9) == "urn:uuid:") {
        inner = inner.substr(9);
    }
    if (inner.size() == 32 || inner.size() == 36) {
        if (auto id = kdbx::Uuid::parse(inner)) return *id;
    }
    return app_fail(core::tr(core::texts::invalid_identifier));
}

bool write_private_file(const std::filesystem::path& path, std::string_view text) {
    // A file that already holds these bytes, privately, is left as it is: the write and its
    // two flushes to disk cost more than the rest of opening a small vault.
    if (file_holds(path, text)) return true;
    if (const auto parent = path.parent_path(); !parent.empty()) (void)core::create_private_folders(parent);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    // The write returns a value that tests true on failure, hence the negation.
    return !core::write_file_atomically(path, std::span(data, text.size()), 0600);
}

AppState::AppState(std::optional<std::filesystem::path> settings_path, std::function<Instant()> clock)
    : settings_path_(std::move(settings_path)), clock_(std::move(clock)) {
    if (settings_path_) {
        std::ifstream in(*settings_path_, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            if (in.good() || in.eof()) {
                if (auto s = settings_from_file_text(text.str())) settings_ = std::move(*s);
            }
        }
    }
    last_activity_ = now();
}

// The file checks run on a copy after the mutex is released, since stat can be slow on a network
// folder. The stored exists flags are not trusted; each is worked out afresh.
Settings AppState::settings_get() const {
    Settings copy;
    {
        std::lock_guard lock(settings_mu_);
        copy = settings_;
    }
    for (auto& r : copy.recent) r.exists = path_exists(r.path);
    return copy;
}

// Takes over the four preferences but not wanted.recent, so a caller cannot replace the recent
// list this way. Minutes have no lower limit because 0 turns the auto-lock off, while 1000 becomes
// 240; clipboard seconds of 0 become 5. The returned record shows the values after limiting.
Settings AppState::settings_set(const Settings& wanted) {
    bool quick;
    {
        std::lock_guard lock(settings_mu_);
        settings_.auto_lock_minutes = std::min(wanted.auto_lock_minutes, kMaxAutoLockMinutes);
        settings_.clipboard_clear_seconds =
            std::clamp(wanted.clipboard_clear_seconds, kMinClipboardSeconds, kMaxClipboardSeconds);
        settings_.group_sort = wanted.group_sort;
        settings_.quick_unlock = wanted.quick_unlock;
        quick = settings_.quick_unlock;
    }
    if (!quick) quick_unlock_clear();
    settings_save();
    return settings_get();
}

void AppState::settings_save() const {
    if (!settings_path_) return;
    Settings copy;
    {
        std::lock_guard lock(settings_mu_);
        copy = settings_;
    }
    // A failure leaves the settings in memory as they are; nothing is reported.
    (void)write_private_file(*settings_path_, settings_file_text(copy));
}

// Removes an entry with the same path before inserting at the front, so reopening a vault moves it
// up instead of listing it twice and also replaces its key file. A ninth entry pushes out the
// oldest.
void AppState::recent_add(const std::filesystem::path& path, const std::optional<std::string>& key_file) {
    {
        std::lock_guard lock(settings_mu_);
        std::string text = path_to_text(path);
        std::erase_if(settings_.recent, [&](const RecentVault& r) { return r.path == text; });
        RecentVault added{std::move(text), std::nullopt, true};
        if (key_file && !key_file->empty()) added.key_file = path_to_text(*key_file);
        settings_.recent.insert(settings_.recent.begin(), std::move(added));
        if (settings_.recent.size() > kMaxRecent) settings_.recent.resize(kMaxRecent);
    }
    settings_save();
}

void AppState::recent_forget(std::string_view path) {
    {
        std::lock_guard lock(settings_mu_);
        std::erase_if(settings_.recent, [&](const RecentVault& r) { return r.path == path; });
    }
    settings_save();
}

void AppState::touch() {
    const Instant t = now();
    std::lock_guard lock(activity_mu_);
    last_activity_ = t;
}

void AppState::lock() {
    // Taking the session out comes first: a second call finds nothing and returns, and the
    // settings and quick-unlock mutexes are locked only afterwards.
    std::optional<Session> taken = vault_.take();
    if (!taken) return;
    bool quick;
    {
        std::lock_guard lock(settings_mu_);
        quick = settings_.quick_unlock;
    }
    // The day runs from opening, not from locking: a vault locked 23 hours after it was opened
    // leaves a record good for one more hour.
    if (quick && now() - taken->opened_at < kQuickUnlockLifetime) {
        std::lock_guard lock(quick_mu_);
        quick_unlock_ = QuickUnlock{taken->path, taken->opened_at};
    }
    // The database, the pending list and the credentials are wiped as `taken` is dropped.
}

bool AppState::lock_if_idle(Instant at) {
    std::uint32_t minutes;
    {
        std::lock_guard lock(settings_mu_);
        minutes = settings_.auto_lock_minutes;
    }
    if (minutes == 0 || !is_open()) return false;
    std::uint64_t idle;
    {
        std::lock_guard lock(activity_mu_);
        // A time at or before the last activity counts as zero idle seconds; the unsigned
        // conversion would otherwise turn a negative span into a huge one.
        idle = at > last_activity_
                   ? static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(at - last_activity_).count())
                   : 0;
    }
    // Minutes loaded from the file can be any 32-bit value, so the product is formed in 64 bits:
    // 71582789 times 60 is 4294967340, just past the 32-bit range. Exactly the limit already
    // locks.
    if (idle < static_cast<std::uint64_t>(minutes) * 60) return false;
    lock();
    return true;
}

// A record still within its day is returned but stays cached; only an expired one is removed.
std::optional<std::string> AppState::quick_unlock_take() {
    std::lock_guard lock(quick_mu_);
    if (!quick_unlock_) return std::nullopt;
    if (now() - quick_unlock_->opened_at < kQuickUnlockLifetime) return path_to_text(quick_unlock_->path);
    quick_unlock_.reset();
    return std::nullopt;
}

void AppState::quick_unlock_clear() {
    std::lock_guard lock(quick_mu_);
    quick_unlock_.reset();
}

bool AppState::quick_unlock_present() const {
    std::lock_guard lock(quick_mu_);
    return quick_unlock_.has_value();
}

GroupSort AppState::group_sort() const {
    std::lock_guard lock(settings_mu_);
    return settings_.group_sort;
}

void AppState::group_sort_set(GroupSort sort) {
    {
        std::lock_guard lock(settings_mu_);
        settings_.group_sort = sort;
    }
    settings_save();
}

void AppState::start_session(core::Vault vault, std::filesystem::path path, core::Credentials key,
                             std::array<std::uint8_t, 32> hash, const std::optional<std::string>& key_file) {
    Session s;
    s.database = std::move(vault);
    // Copied, not moved, because recent_add needs the path below.
    s.path = path;
    s.key = std::move(key);
    s.opened_at = now();
    s.file_hash = hash;
    vault_.install(std::move(s));
    quick_unlock_clear();
    recent_add(path, key_file);
    // Without this, idle time gathered before the opening would count against the new session and
    // could lock it early.
    touch();
}

// The cache only selects the message: no valid record asks for the master password, a valid one
// reports that biometrics are unavailable.
AppResult<VaultStatus> vault_quick_unlock_blocking(AppState& state) {
    if (!state.quick_unlock_take()) {
        return app_fail(core::tr(core::texts::enter_master_password));
    }
    return app_fail(core::tr(core::texts::biometric_unavailable));
}

}  // namespace app
