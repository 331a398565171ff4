/*
 * Keeps recent page ends in a sliding window and turns their count into the address to load.
 */
#include "shell/page_restarts.h"

#include "shell/navigation.h"

namespace shell {

PageRestarts::Answer PageRestarts::on_end(Instant now) {
    while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
    ends_.push_back(now);
    // Ends at 0, 20 and 50 seconds lock on the third; at 0, 20 and 60 the first has expired, so
    // the page just reloads.
    return static_cast<int>(ends_.size()) >= kEndsBeforeLock ? Answer::LockAndReload : Answer::Reload;
}

std::string PageRestarts::address(Answer answer) {
    return std::string(kEntryUrl) + (answer == Answer::Reload ? "?restarted=1" : "?locked=restarted");
}

}  // namespace shell
