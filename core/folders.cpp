#include "core/folders.h"

#include "core/files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace core {

namespace {

// Makes one folder unless it exists. A folder made under a umask that takes the owner's own
// bits is brought to 0700, through a descriptor that is never a link's.
std::error_code make_folder(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0) {
        if (errno != EEXIST) return last_error();
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0) return last_error();
        if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
        return {};
    }
    const Fd made{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat st {};
    if (made && ::fstat(made.get(), &st) == 0 && (st.st_mode & 07777) != 0700) (void)::fchmod(made.get(), 0700);
    return {};
}

}  // namespace

std::error_code create_private_folders(const std::filesystem::path& dir) {
    std::filesystem::path prefix;
    for (const auto& part : dir) {
        prefix /= part;
        if (part.empty() || part == prefix.root_path() || part == "." || part == "..") continue;
        if (const auto ec = make_folder(prefix)) return ec;
    }
    return {};
}

}  // namespace core
