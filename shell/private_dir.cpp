/*
 * Has core create the folder, then checks what is there and tightens its mode.
 */
#include "shell/private_dir.h"

#include "core/folders.h"

#include <sys/stat.h>

namespace shell {

bool make_private_dir(const std::filesystem::path& dir) {
    if (core::create_private_folders(dir)) return false;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // The mask takes in the setuid, setgid and sticky bits, so 01700 is also reset.
    if ((st.st_mode & 07777) != 0700) (void)::chmod(dir.c_str(), 0700);
    return true;
}

}  // namespace shell
