/*
 * Builds vaults with vault_create_new and checks what the recycle bin functions and vault_info
 * report on them. The language flag is shared by the whole process, so a test that selects
 * Portuguese holds a guard that goes back to English.
 */
#include "core/vault_file.h"

#include "kdbx/tree.h"

#include <gtest/gtest.h>

namespace core {
namespace {

// Works through its destructor, so English also comes back when a failed ASSERT returns from the
// test early.
struct LanguageGuard {
    ~LanguageGuard() { set_language_flag(false); }
};

TEST(VaultCreate, FixedSettingsAndRecycleBin) {
    LanguageGuard guard;
    set_language_flag(true);
    const Vault v = vault_create_new("Casa", KdfParams{});
    EXPECT_EQ(v.db.format.major, 4);
    EXPECT_EQ(v.db.format.minor, 1);
    EXPECT_EQ(v.db.format.cipher, kdbx::Cipher::ChaCha20);
    EXPECT_EQ(v.db.format.compression, kdbx::Compression::GZip);
    EXPECT_EQ(v.db.format.inner, kdbx::InnerCipher::ChaCha20);
    EXPECT_EQ(v.db.format.kdf.kind, kdbx::KdfKind::Argon2id);
    EXPECT_EQ(v.db.format.kdf.version, 0x13u);
    // 64 * 1024 * 1024 bytes, the "64 MiB" that vault_info words below.
    EXPECT_EQ(v.db.format.kdf.memory, 67108864u);
    EXPECT_EQ(v.db.meta.generator, "Quillmar 0.2.0");
    EXPECT_EQ(v.db.meta.database_name, "Casa");
    EXPECT_EQ(v.db.root.name, "Casa");
    EXPECT_FALSE(v.opened_version);

    // Fatal on failure, since groups[0] below must not be read from an empty vector.
    ASSERT_EQ(v.db.root.groups.size(), 1u);
    const kdbx::Group& bin = v.db.root.groups[0];
    EXPECT_EQ(bin.name, "Reciclagem");
    EXPECT_EQ(bin.icon, 43);
    EXPECT_EQ(bin.enable_searching, false);
    EXPECT_EQ(bin.enable_auto_type, false);
    EXPECT_EQ(v.db.meta.recycle_bin_uuid, bin.uuid);
    EXPECT_EQ(v.db.meta.recycle_bin_enabled, true);
    EXPECT_TRUE(is_root_group(v.db, v.db.root.uuid));
    EXPECT_FALSE(is_root_group(v.db, bin.uuid));
}

TEST(VaultCreate, RecycleBinPointingToMissingGroupIsReplaced) {
    Vault v = vault_create_new("Vault", KdfParams{});
    const kdbx::Uuid first = *v.db.meta.recycle_bin_uuid;
    EXPECT_EQ(recycle_bin_ensure(v.db), first);  // existing bin is kept
    // The root never counts as the bin, even though its uuid does name an existing group.
    v.db.meta.recycle_bin_uuid = v.db.root.uuid;
    EXPECT_FALSE(recycle_bin_find(v.db));
    v.db.root.groups.clear();
    const kdbx::Uuid second = recycle_bin_ensure(v.db);
    EXPECT_NE(second, first);
    EXPECT_EQ(v.db.meta.recycle_bin_uuid, second);
    // The English name holds only while no earlier test has left Portuguese selected.
    EXPECT_EQ(v.db.root.groups.at(0).name, "Recycle Bin");
}

TEST(VaultInfo, CountsAndTexts) {
    LanguageGuard guard;
    Vault v = vault_create_new("Vault", KdfParams{});
    kdbx::Group work;
    work.uuid = kdbx::Uuid::random();
    kdbx::Entry plain, otp, legacy_otp;
    plain.uuid = kdbx::Uuid::random();
    otp.uuid = kdbx::Uuid::random();
    otp.set("otp", "", false);  // present counts, whatever its value
    legacy_otp.uuid = kdbx::Uuid::random();
    legacy_otp.set("TimeOtp-Secret-Base32", "JBSWY3DP", true);
    plain.history.push_back(plain);  // history versions are not entries
    work.entries = {plain, otp};
    kdbx::Group nested_in_bin;
    nested_in_bin.uuid = kdbx::Uuid::random();
    nested_in_bin.entries.push_back(legacy_otp);
    v.db.root.groups.at(0).groups.push_back(nested_in_bin);
    v.db.root.groups.push_back(work);
    v.db.binaries.push_back({});

    VaultSummary s = vault_info(v);
    EXPECT_EQ(s.kdf, "Argon2id (64 MiB, 3 iter., 2 threads)");
    EXPECT_EQ(s.cipher, "ChaCha20");
    // The root, the bin, the group nested in the bin and `work`.
    EXPECT_EQ(s.groups, 4u);
    // plain and otp in `work`, legacy_otp inside the bin; the history copy adds nothing.
    EXPECT_EQ(s.entries, 3u);
    // The entry lies one group below the bin, so the count goes down into subgroups.
    EXPECT_EQ(s.recycle_bin_entries, 1u);
    EXPECT_EQ(s.otp_entries, 2u);
    EXPECT_EQ(s.attachments, 1u);
    EXPECT_EQ(s.saves_as, (Version{4, 1}));

    v.db.format.kdf = kdbx::KdfSettings{kdbx::KdfKind::AesKdf, 60000, 0, 0, 0, 0};
    v.db.format.cipher = kdbx::Cipher::Aes256;
    set_language_flag(true);
    s = vault_info(v);
    EXPECT_EQ(s.kdf, "AES-KDF (60000 rondas)");
    EXPECT_EQ(s.cipher, "AES-256");

    // The bin group and its entry are still in the tree; without the uuid they count as ordinary
    // content.
    v.db.meta.recycle_bin_uuid.reset();
    EXPECT_EQ(vault_info(v).recycle_bin_entries, 0u);
}

}  // namespace
}  // namespace core
