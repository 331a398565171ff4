// The process's umask set for one test and put back after it.
#pragma once

#include <sys/stat.h>

namespace test_support {

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

inline mode_t mode_of(const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 ? (st.st_mode & 07777) : 07777;
}

}  // namespace test_support
