#include "kdbx/secret_heap.h"
#include "kdbx/secure_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kdbx {
namespace {

struct Block {
    std::uint8_t* p;
    std::size_t size;
    std::uint8_t fill;
};

bool holds(const Block& b) {
    return std::all_of(b.p, b.p + b.size, [&](std::uint8_t c) { return c == b.fill; });
}

// Blocks of every size around the slot sizes and the slot limit never overlap, and a freed slot
// is wiped before the next request of its size takes it.
TEST(SecretHeap, BlocksAreSeparateAndWipedWhenFreed) {
    std::vector<Block> blocks;
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17},
                             std::size_t{100}, kSecretSlotLimit - 1, kSecretSlotLimit, kSecretSlotLimit + 1,
                             std::size_t{70000}}) {
        for (int i = 0; i < 300; ++i) {
            auto* p = static_cast<std::uint8_t*>(secret_allocate(size));
            const auto fill = static_cast<std::uint8_t>(blocks.size() % 250 + 1);
            std::memset(p, fill, size);
            blocks.push_back({p, size, fill});
        }
    }
    for (const Block& b : blocks) ASSERT_TRUE(holds(b)) << "a block of " << b.size << " bytes was overwritten";

    const std::size_t at = 1500;  // the first block of 100 bytes
    const Block reused = blocks[at];
    secret_free(reused.p, reused.size);
    auto* again = static_cast<std::uint8_t*>(secret_allocate(reused.size));
    if (again == reused.p) {  // as it is unless the sanitizer's own allocator serves
        EXPECT_TRUE(std::all_of(again, again + reused.size, [](std::uint8_t c) { return c == 0; }));
    }
    blocks[at].p = again;
    for (const Block& b : blocks) secret_free(b.p, b.size);
}

// Threads that make and drop texts at once each get their own storage.
TEST(SecretHeap, ServesThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> damaged(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &damaged] {
            std::vector<SecureString> texts;
            for (int i = 0; i < 20000; ++i) {
                texts.emplace_back(std::string(static_cast<std::size_t>(16 + i % 300), static_cast<char>('a' + t)));
                if (i % 3 == 0) texts.erase(texts.begin() + (i % static_cast<int>(texts.size())));
            }
            for (const SecureString& s : texts)
                if (s.view().find_first_not_of(static_cast<char>('a' + t)) != std::string_view::npos) ++damaged[t];
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(damaged, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace kdbx
