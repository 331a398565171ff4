/*
 * Narrows the given thread's affinity mask to the caller's own minus the processor it is on now;
 * the mask stays even if the caller later migrates.
 */
#include "kdbx/helper_thread.h"

#include <pthread.h>
#include <sched.h>

namespace kdbx {

void move_beside(std::thread::native_handle_type thread) noexcept {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    const int here = ::sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed)) return;
    CPU_CLR(here, &allowed);
    if (CPU_COUNT(&allowed) == 0) return;
    (void)::pthread_setaffinity_np(thread, sizeof allowed, &allowed);
}

}  // namespace kdbx
