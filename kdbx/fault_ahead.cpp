#include "kdbx/fault_ahead.h"

#include "kdbx/helper_thread.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace kdbx {
namespace {

// A step small enough that the writer soon has pages from it, large enough that the calls cost
// nothing beside the faults.
constexpr std::size_t kStep = std::size_t{2} << 20;

void fault_in(std::uint8_t* data, std::size_t size, const std::atomic<bool>& stop) {
    for (std::size_t at = 0; at < size && !stop.load(std::memory_order_relaxed); at += kStep) {
        // A kernel without it, or a range it will not populate, leaves the faults to the writer.
        if (::madvise(data + at, std::min(kStep, size - at), MADV_POPULATE_WRITE) != 0) return;
    }
}

}  // namespace

FaultAhead::FaultAhead(std::uint8_t* data, std::size_t size) noexcept {
    // madvise works on whole pages: the range starts on the buffer's first page.
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    if (size < kMinSize || reinterpret_cast<std::uintptr_t>(data) % page != 0) return;
    try {
        thread_ = start_beside(fault_in, data, size, std::cref(stop_));
    } catch (const std::system_error&) {
        // No thread: the writer takes its own faults, as it would without this.
    }
}

FaultAhead::~FaultAhead() {
    stop_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

}  // namespace kdbx
