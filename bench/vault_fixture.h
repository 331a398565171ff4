// A vault of 10,000 entries in 100 groups for the vault-operation benchmarks.
#pragma once

#include "core/entries.h"
#include "core/groups.h"
#include "core/vault_file.h"

#include <fmt/format.h>

#include <random>
#include <vector>

namespace bench_vault {

// Twenty syllables give 400 words of two and 8,000 of three.
inline const char* const kSyllables[] = {"ba", "ko", "mi", "ra", "te", "lu", "san", "dor", "vel", "qui",
                                         "mo", "ne", "pa", "zu", "fi", "gra", "lo", "ti", "ver", "cas"};

// The order of both lists can be relied on: each top-level group is followed by its nine
// subgroups, and entries follow their groups. With 100 entries per group, entries[250] lies in
// groups[2].
struct Built {
    core::Vault vault;
    std::vector<kdbx::Uuid> groups;
    std::vector<kdbx::Uuid> entries;
};

// 10 top-level groups of 9 subgroups each (100 groups with the tops), 100 entries per group.
inline Built build_vault(std::size_t entries_per_group = 100) {
    Built b{core::vault_create_new("Bench", core::KdfParams{}), {}, {}};
    // The fixed seed makes a given build draw the same numbers on every run, so timings of
    // different runs compare like with like.
    std::mt19937 rng(42);
    // Words of two or three syllables (about 8,000 different ones); one title in ten is accented.
    auto word = [&] {
        std::string w;
        const int n = 2 + static_cast<int>(rng() % 2);
        for (int k = 0; k < n; ++k) w += kSyllables[rng() % std::size(kSyllables)];
        return w;
    };
    for (int top = 0; top < 10; ++top) {
        // The indexes in the names keep groups distinct when a word is drawn twice.
        const auto t = *core::group_add_raw(b.vault, b.vault.db.root.uuid, fmt::format("{} {}", word(), top));
        b.groups.push_back(t);
        for (int sub = 0; sub < 9; ++sub)
            b.groups.push_back(*core::group_add_raw(b.vault, t, fmt::format("{} {} {}", word(), top, sub)));
    }
    // Top-level groups are in this list too, so they get entries of their own: 100 groups of 100
    // make 10,000.
    for (const auto& g : b.groups) {
        for (std::size_t i = 0; i < entries_per_group; ++i) {
            core::EntryInput in;
            in.title = rng() % 10 == 0 ? fmt::format("{} Ação {}", word(), rng() % 1000)
                                       : fmt::format("{} {}", word(), word());
            in.username = fmt::format("user{}@{}.example", rng() % 1000, word());
            in.password = kdbx::SecureString(fmt::format("pw-{}", rng()));
            in.url = fmt::format("https://{}.{}.example/login", word(), word());
            in.notes = fmt::format("Notes about the {} account, renewed every {} months. {} {}", word(),
                                   rng() % 12, word(), word());
            in.tags = {word(), word()};
            // The dereference assumes the add succeeded, as g was returned by group_add_raw above.
            b.entries.push_back(*core::entry_add(b.vault, g, in));
        }
    }
    return b;
}

}  // namespace bench_vault
