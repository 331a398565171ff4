#include "native-host/migration.h"

#include "core/folders.h"
#include "native-host/fd_io.h"
#include "native-host/manifests.h"

#include <botan/secmem.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace native_host {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return bridge::os_error_text(std::error_code(error, std::system_category())); }

// Anything at `path`, a dangling link too, counts as present.
bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Copies `from` to the new file `to` (mode 0600; the files hold recent vault paths and client
// keys). Never replaces anything at `to`; a copy that fails halfway is removed again, so that a
// later start does not take a truncated file for the current settings.
std::expected<void, std::string> copy_new_file(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::unexpected(errno_text(errno));
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return std::unexpected(errno_text(error));
    }
    Botan::secure_vector<std::uint8_t> buffer(64 * 1024);
    int error = 0;
    for (;;) {
        const std::size_t n = read_some(in, buffer.data(), buffer.size());
        if (n == 0) {
            error = errno;
            break;
        }
        if (!write_all(out, {reinterpret_cast<const char*>(buffer.data()), n})) {
            error = errno;
            break;
        }
    }
    ::close(in);
    if (::close(out) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(to.c_str());
        return std::unexpected(errno_text(error));
    }
    return {};
}

}  // namespace

std::expected<std::vector<std::string>, std::string> migrate_legacy_app_data(const fs::path& app_data_dir) {
    // "a/app.quillmar/" names the same folder as "a/app.quillmar".
    std::string text = app_data_dir.native();
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    const fs::path current(std::move(text));
    if (!current.has_parent_path() || current == current.root_path()) return std::vector<std::string>{};
    const fs::path former = current.parent_path() / kLegacyAppDataFolder;

    std::error_code ec;
    if (!fs::is_directory(former, ec)) return std::vector<std::string>{};
    if (entry_exists(current / "settings.json")) return std::vector<std::string>{};

    if (const auto made = core::create_private_folders(current)) return std::unexpected(bridge::os_error_text(made));

    std::vector<std::string> copied;
    for (const std::string_view name : kLegacyDataFiles) {
        const fs::path source = former / name;
        const fs::path destination = current / name;
        if (!is_regular(source) || entry_exists(destination)) continue;
        if (auto r = copy_new_file(source, destination); !r) return std::unexpected(std::move(r.error()));
        copied.emplace_back(name);
    }
    return copied;
}

}  // namespace native_host
