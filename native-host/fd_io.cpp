/*
 * Loops over the POSIX calls until they make progress or fail, with errno carrying the reason back
 * to the caller.
 */
#include "native-host/fd_io.h"

#include <cerrno>
#include <unistd.h>

namespace native_host {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            // A write of zero bytes sets no errno, so one is supplied.
            errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::size_t read_some(int fd, std::uint8_t* to, std::size_t size) {
    for (;;) {
        // read() leaves errno untouched at the end of input, where a stale value would look like a
        // failure.
        errno = 0;
        const ssize_t n = ::read(fd, to, size);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        return 0;
    }
}

}  // namespace native_host
