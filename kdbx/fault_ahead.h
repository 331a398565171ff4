// Faults in the fresh pages of a buffer on a helper thread, from its start, for a writer that
// fills it front to back: the kernel's zeroing of new pages then runs beside the writer rather
// than in its way. Inflating a large document into fresh pages spends about as long in those
// faults as in inflating.
//
// Nothing is written: a page the writer got to first keeps what it holds. Only the first
// `size` bytes are touched, so the caller bounds what may be faulted in for a writer that
// stops short. The helper stops and is waited for when the object goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace kdbx {

class FaultAhead {
public:
    // Below this a thread costs more than it saves.
    static constexpr std::size_t kMinSize = std::size_t{4} << 20;

    FaultAhead(std::uint8_t* data, std::size_t size) noexcept;
    ~FaultAhead();
    FaultAhead(const FaultAhead&) = delete;
    FaultAhead& operator=(const FaultAhead&) = delete;

    // How far to fault in for inflating `compressed` bytes into `room`: as far as an honest
    // document of that compressed size is likely to reach, so that a trailer that lies about
    // the size costs no more than that.
    static std::size_t reach(std::size_t room, std::size_t compressed) {
        return compressed > room / 32 ? room : compressed * 32;
    }

    // Whether a helper was started (false for a small buffer, or when no thread could start).
    bool running() const { return thread_.joinable(); }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kdbx
