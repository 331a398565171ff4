// Threads that run beside the one that starts them.
//
// On this kind of machine (a virtual machine whose scheduler packs new tasks onto processors
// already busy) a new thread is queued on its creator's processor and waits there as long as
// the creator keeps that processor busy, while others stand idle: in a test, 1.6 ms on average
// before a helper first ran, and four threads of 6 ms of work each took 8.9 ms together rather
// than 6.3 ms. A helper is therefore moved to the other processors the process may use as soon
// as it exists. Threads that already ran are not concerned: a wakeup goes to an idle processor.
// Nor is a thread whose creator waits for it at once (a command's worker): it runs where its
// creator stops, and moving it would only wake another processor.
#pragma once

#include <thread>
#include <utility>

namespace kdbx {

// Moves a thread just started off the calling thread's processor, onto the others the calling
// thread may use; nothing when there are none or the system refuses.
void move_beside(std::thread::native_handle_type thread) noexcept;

// std::thread(args...) moved beside its creator; throws as std::thread does.
template <class... Args>
std::thread start_beside(Args&&... args) {
    std::thread t(std::forward<Args>(args)...);
    move_beside(t.native_handle());
    return t;
}

}  // namespace kdbx
