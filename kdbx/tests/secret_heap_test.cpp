#include "kdbx/secret_heap.h"
#include "kdbx/secure_string.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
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

// A block tagged with its owner: every byte follows from the tag, so that a slot handed to two
// owners at once, or wiped while held, shows.
struct Tagged {
    std::uint8_t* p;
    std::size_t size;
    std::uint32_t tag;
};

std::uint8_t tag_byte(std::uint32_t tag, std::size_t i) {
    return static_cast<std::uint8_t>((tag * 2654435761u) >> (i % 4 * 8)) ^ static_cast<std::uint8_t>(i / 4);
}

// Takes a block, which must read as zeros, and fills it after its tag.
Tagged take_tagged(std::size_t size, std::uint32_t tag) {
    Tagged b{static_cast<std::uint8_t*>(secret_allocate(size)), size, tag};
    EXPECT_TRUE(std::all_of(b.p, b.p + size, [](std::uint8_t c) { return c == 0; })) << "a fresh block of " << size;
    for (std::size_t i = 0; i < size; ++i) b.p[i] = tag_byte(tag, i);
    return b;
}

bool intact(const Tagged& b) {
    for (std::size_t i = 0; i < b.size; ++i)
        if (b.p[i] != tag_byte(b.tag, i)) return false;
    return true;
}

// Threads take blocks of mixed sizes (slots of the sizes each thread keeps some of, and larger
// ones), free some of their own and hand others to the next thread, which frees them: every
// block reads as zeros when taken and keeps its owner's bytes until it is freed.
TEST(SecretHeap, BlocksPassBetweenThreadsAndStayTheirOwners) {
    constexpr int kThreads = 4;
    constexpr std::size_t kSizes[] = {1, 16, 24, 100, 208, 500, 1024, 3000, 20000};
    struct Mailbox {
        std::mutex mu;
        std::vector<Tagged> blocks;
    };
    std::vector<Mailbox> boxes(kThreads);
    std::vector<int> damaged(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<Tagged> own;
            for (std::uint32_t i = 0; i < 20000; ++i) {
                own.push_back(take_tagged(kSizes[(i * 7 + static_cast<std::uint32_t>(t)) % std::size(kSizes)],
                                          static_cast<std::uint32_t>(t) << 24 | i));
                if (own.size() > 200) {  // one of its own, from anywhere in its list: freed here
                    const std::size_t at = i * 7919 % own.size();
                    damaged[t] += !intact(own[at]);
                    secret_free(own[at].p, own[at].size);
                    own[at] = own.back();
                    own.pop_back();
                }
                if (i % 5 == 0) {  // the newest: to the next thread
                    const std::lock_guard lock(boxes[(t + 1) % kThreads].mu);
                    boxes[(t + 1) % kThreads].blocks.push_back(own.back());
                    own.pop_back();
                }
                if (i % 64 == 0) {  // what the previous thread handed over: freed here
                    std::vector<Tagged> received;
                    {
                        const std::lock_guard lock(boxes[t].mu);
                        received.swap(boxes[t].blocks);
                    }
                    for (const Tagged& b : received) {
                        damaged[t] += !intact(b);
                        secret_free(b.p, b.size);
                    }
                }
            }
            for (const Tagged& b : own) {
                damaged[t] += !intact(b);
                secret_free(b.p, b.size);
            }
        });
    }
    for (auto& th : threads) th.join();
    int left = 0;
    for (Mailbox& box : boxes)
        for (const Tagged& b : box.blocks) {
            left += !intact(b);
            secret_free(b.p, b.size);
        }
    EXPECT_EQ(damaged, std::vector<int>(kThreads, 0));
    EXPECT_EQ(left, 0);
}

// A thread that exits hands the slots it kept for itself back: the blocks it still owned elsewhere
// stay as they are, later requests of that size take its freed slots again, and blocks freed and
// taken on it after its own slots are gone (by a thread-local object's destructor) work too.
TEST(SecretHeap, ThreadExitHandsItsSlotsBack) {
    constexpr std::size_t kSize = 200;
    std::vector<Tagged> held;
    std::set<const void*> freed;
    std::mutex freed_mu;
    int damaged = 0;
    std::thread([&] {
        struct FreedAtExit {
            std::set<const void*>* freed;
            std::mutex* mu;
            int* damaged;
            std::vector<Tagged> blocks;
            ~FreedAtExit() {
                const std::lock_guard lock(*mu);
                for (const Tagged& b : blocks) {
                    *damaged += !intact(b);
                    freed->insert(b.p);
                    secret_free(b.p, b.size);
                }
                const Tagged late = take_tagged(kSize, 7);
                *damaged += !intact(late);
                secret_free(late.p, late.size);
            }
        };
        // Made before this thread's first block, so that it is destroyed after its slots are gone.
        thread_local FreedAtExit freer{&freed, &freed_mu, &damaged, {}};
        std::vector<Tagged> blocks;
        for (std::uint32_t i = 0; i < 300; ++i) blocks.push_back(take_tagged(kSize, 1u << 24 | i));
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const Tagged& b = blocks[i];
            if (i % 3 == 0) {
                held.push_back(b);
            } else if (i % 3 == 1) {
                const std::lock_guard lock(freed_mu);
                freed.insert(b.p);
                secret_free(b.p, b.size);
            } else {
                freer.blocks.push_back(b);
            }
        }
    }).join();
    EXPECT_EQ(damaged, 0);
    for (const Tagged& b : held) ASSERT_TRUE(intact(b)) << "a block held elsewhere changed when its thread exited";

    std::vector<Tagged> taken;
    std::size_t seen = 0;
    for (std::uint32_t i = 0; i < 100000 && seen < freed.size(); ++i) {
        taken.push_back(take_tagged(kSize, 2u << 24 | i));
        seen += freed.contains(taken.back().p);
    }
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator serves secrets there
    EXPECT_EQ(seen, freed.size()) << "slots of the exited thread were not taken again";
#endif
    for (const std::vector<Tagged>* blocks : {&held, &taken})
        for (const Tagged& b : *blocks) {
            EXPECT_TRUE(intact(b));
            secret_free(b.p, b.size);
        }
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
