#include "shell/private_dir.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>

namespace shell {

bool make_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & 07777) != 0700) (void)::chmod(dir.c_str(), 0700);
    return true;
}

}  // namespace shell
