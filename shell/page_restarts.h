// How the window answers its page's process ending when the window did not end it (a crash, a
// kill, memory running out): the page is loaded again in a new process, and it says so. When
// that happens a third time within a minute, the vault is locked first and the page loaded is
// the lock screen, so that a page that cannot stay up never loops over an open vault.
#pragma once

#include <chrono>
#include <deque>
#include <string>

namespace shell {

class PageRestarts {
public:
    using Instant = std::chrono::steady_clock::time_point;
    static constexpr int kEndsBeforeLock = 3;
    static constexpr std::chrono::seconds kWindow{60};

    enum class Answer { Reload, LockAndReload };

    // Counts one end at `now`.
    Answer on_end(Instant now);

    // The page to load for `answer`: it tells the interface why it was loaded again.
    static std::string address(Answer answer);

private:
    std::deque<Instant> ends_;  // within the last minute, oldest first
};

}  // namespace shell
