#include "kdbx/secret_heap.h"
#include "kdbx/secure_string.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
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
                             std::size_t{100}, std::size_t{1024}, std::size_t{1025}, std::size_t{3000},
                             kSecretSlotLimit - 1, kSecretSlotLimit, kSecretSlotLimit + 1, std::size_t{70000}}) {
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

// A text that grows from a part of itself, across slot sizes and into pages of its own, keeps
// every byte; copies and moves keep theirs.
TEST(SecureString, GrowsFromItselfAndCopiesAndMoves) {
    SecureString s("ab");
    std::string expected = "ab";
    while (expected.size() < 200000) {
        s.append(s.view().substr(1));
        expected += expected.substr(1);
        ASSERT_EQ(s.view(), expected);
        ASSERT_EQ(s.c_str()[s.size()], '\0');
    }
    SecureString copy = s;
    SecureString moved = std::move(s);
    EXPECT_TRUE(s.empty());  // NOLINT: a moved-from text is empty
    EXPECT_EQ(copy, moved);
    moved.truncate(3);
    EXPECT_EQ(moved, std::string_view(expected).substr(0, 3));
    moved.clear();
    moved.append("new");
    EXPECT_EQ(moved.view(), "new");
    EXPECT_EQ(copy.view(), expected);
}

// The VmFlags of the mapping that holds `p`, from /proc/self/smaps.
std::set<std::string> flags_of(const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (line.rfind("VmFlags:", 0) == 0) {
            if (!inside) continue;
            std::istringstream in(line.substr(8));
            std::set<std::string> flags;
            for (std::string f; in >> f;) flags.insert(f);
            return flags;
        }
        if (head >> std::hex >> start >> dash >> end && dash == '-') inside = start <= at && at < end;
    }
    return {};
}

// Texts of every length, short ones too, made at once or grown piece by piece, keep each byte in
// locked pages that core dumps leave out: none sits in the object itself or the ordinary heap.
TEST(SecretHeap, TextsOfAnyLengthLieInLockedUndumpedPages) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator serves secrets here";
#endif
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_MEMLOCK, &limit), 0);
    const bool lockable = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= (std::size_t{4} << 20);
    for (const std::size_t size : {1u, 2u, 7u, 8u, 15u, 16u, 511u, 512u, 1024u, 4096u, 100000u}) {
        const std::string text(size, 'x');
        SecureString made(text);
        SecureString grown;
        for (std::size_t i = 0; i < size; i += 7) grown.append(std::string_view(text).substr(i, 7));
        for (const SecureString* s : {&made, &grown}) {
            ASSERT_EQ(s->view(), text);
            const auto flags = flags_of(s->data());
            EXPECT_TRUE(flags.contains("dd")) << size << " bytes";
            if (lockable) {
                EXPECT_TRUE(flags.contains("lo")) << size << " bytes";
            }
            EXPECT_FALSE(s->data() >= reinterpret_cast<const char*>(s) &&
                         s->data() < reinterpret_cast<const char*>(s + 1))
                << size << " bytes inside the object";
        }
    }
}

}  // namespace
}  // namespace kdbx
