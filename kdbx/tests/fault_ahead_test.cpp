#include "kdbx/fault_ahead.h"
#include "kdbx/page_buffer.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace kdbx {
namespace {

std::size_t resident_pages(const std::uint8_t* data, std::size_t size) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((size + page - 1) / page);
    if (::mincore(const_cast<std::uint8_t*>(data), size, in.data()) != 0) return 0;
    std::size_t n = 0;
    for (const unsigned char c : in) n += c & 1;
    return n;
}

// The helper faults pages in while a writer fills the same buffer from its start: what the
// writer wrote stays, every page up to the size given comes in, and none beyond it.
TEST(FaultAhead, FaultsInBesideAWriterAndChangesNothing) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = (std::size_t{9} << 20) + 123, room = std::size_t{16} << 20;
    const std::size_t written = std::size_t{3} << 20;
    const auto pattern = [](std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 1); };
    PageBuffer buffer(room);
    std::uint8_t* data = buffer.room(room);
    {
        FaultAhead ahead(data, size);
        EXPECT_TRUE(ahead.running());
        for (std::size_t i = 0; i < written; ++i) data[i] = pattern(i);
        for (int waited = 0; waited < 500 && resident_pages(data, size) < (size + page - 1) / page; ++waited)
            ::usleep(10000);
    }
    for (std::size_t i = 0; i < written; ++i) ASSERT_EQ(data[i], pattern(i)) << i;
    EXPECT_EQ(resident_pages(data, size), (size + page - 1) / page);
    EXPECT_EQ(resident_pages(data + (size + page - 1) / page * page, std::size_t{4} << 20), 0u);
    for (std::size_t i = written; i < size; i += 4093) ASSERT_EQ(data[i], 0) << i;
}

// Small buffers are left to their writer.
TEST(FaultAhead, LeavesSmallBuffersAlone) {
    PageBuffer buffer(FaultAhead::kMinSize);
    std::uint8_t* data = buffer.room(FaultAhead::kMinSize);
    FaultAhead ahead(data, FaultAhead::kMinSize - 1);
    EXPECT_FALSE(ahead.running());
}

}  // namespace
}  // namespace kdbx
