// The save of an open vault: what another writer saved since is merged once, the kept hash
// becomes that of the bytes written, and a file that changes during every write is not written.
#include "core/entries.h"
#include "core/files.h"
#include "core/saving.h"
#include "core/tests/temp_files.h"
#include "core/vault_save.h"

#include <gtest/gtest.h>

namespace core::test {
namespace {
namespace fs = std::filesystem;

Vault quick_vault() { return vault_create_new("Vault", KdfParams{1 << 20, 1, 1}); }

EntryInput titled(std::string title) {
    EntryInput in;
    in.title = std::move(title);
    return in;
}

// A vault written to its file, as this program knows it afterwards.
struct Written {
    Written() {
        auto first = vault_save_to_path(ours.db, target, pw);
        EXPECT_TRUE(first);
        hash = first.value_or(FileHash{});
        states.file_is_current();
    }
    TempDir dir;
    const fs::path target = dir.path / "v.kdbx";
    const Credentials pw = credentials_from_password("pw");
    Vault ours = quick_vault();
    FileHash hash{};
    FileStates states;
};

TEST(SaveVault, MergesAnotherWritersVersionOnceAndKeepsTheHashOfWhatItWrote) {
    Written w;
    auto& [dir, target, pw, ours, hash, states] = w;

    // Another writer adds an entry; we add one of our own.
    auto theirs = vault_open_path(target, pw);
    ASSERT_TRUE(theirs);
    ASSERT_TRUE(entry_add(*theirs, theirs->db.root.uuid, titled("Theirs")));
    ASSERT_TRUE(vault_save_to_path(theirs->db, target, pw));
    states.before_change(ours.db);
    ASSERT_TRUE(entry_add(ours, ours.db.root.uuid, titled("Mine")));

    auto saved = save_vault(ours, target, pw, KnownFile{hash, states, true});
    ASSERT_TRUE(saved);
    ASSERT_TRUE(*saved);
    EXPECT_EQ((*saved)->created, 1u);
    EXPECT_EQ(hash, sha256_of(*read_regular_file(target)));
    auto back = vault_open_path(target, pw);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->db.root.entries.size(), 2u);

    // Nothing new on disk: nothing is merged.
    auto again = save_vault(ours, target, pw, KnownFile{hash, states, false});
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
}

TEST(SaveVault, AFileChangedDuringEveryWriteStopsTheSaveAndKeepsWhatWasThere) {
    Written w;
    auto& [dir, target, pw, ours, hash, states] = w;
    const FileHash first = hash;
    const auto before = *read_regular_file(target);
    // Each write finds the file replaced by a copy of what it held, made right before its rename.
    detail::set_before_replace([&] {
        ASSERT_FALSE(write_file_atomically(dir.path / "copy", before, 0600));
        fs::rename(dir.path / "copy", target);
    });
    auto saved = save_vault(ours, target, pw, KnownFile{hash, states, true});
    detail::set_before_replace(nullptr);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().step, SaveStep::KeptChanging);
    EXPECT_EQ(hash, first);
    EXPECT_EQ(*read_regular_file(target), before);
}

}  // namespace
}  // namespace core::test
