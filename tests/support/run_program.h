// Runs another program for a test: found on PATH, started without a shell, given `input` on its
// standard input; its standard output is collected and its standard error left as it is.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test_support {

struct ProgramOutput {
    int status = -1;  // the exit code; -1 when it could not be started or did not exit normally
    std::string out;
};

inline ProgramOutput run_program(const std::vector<std::string>& args, const std::string& input) {
    ProgramOutput result;
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0) return result;
    if (::pipe(from_child) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return result;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::close(to_child[0]);
        ::close(to_child[1]);
        ::close(from_child[0]);
        ::close(from_child[1]);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    if (pid > 0 && !input.empty()) [[maybe_unused]] auto written = ::write(to_child[1], input.data(), input.size());
    ::close(to_child[1]);
    char buffer[4096];
    for (ssize_t n; pid > 0 && (n = ::read(from_child[0], buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, static_cast<std::size_t>(n));
    ::close(from_child[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

}  // namespace test_support
