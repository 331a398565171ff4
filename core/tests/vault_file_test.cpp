/*
 * Drives vaults through opening and saving, in memory and on disk, and checks both the kind of
 * each failure and the text shown for it. Most tests build a vault with a cheap KDF, turn it into
 * bytes or a file, alter one thing and open it again. The display language is a flag shared by the
 * whole process, so tests that switch it hold a guard that puts it back. The save tests work in a
 * temporary folder and look at what is left there: the target, its backup and no temporary file.
 */
#include "core/vault_file.h"
#include "core/tests/temp_files.h"
#include "kdbx/blocks.h"
#include "kdbx/bytes.h"
#include "kdbx/header.h"
#include "kdbx/kdf.h"
#include "kdbx/writer.h"

#include <botan/hash.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace core {
namespace {
namespace fs = std::filesystem;

// Puts the language back in its destructor because a failed ASSERT returns from the test early; a
// plain reset at the end would be skipped and later tests would compare against the wrong
// language.
struct LanguageGuard {
    ~LanguageGuard() { set_language_flag(false); }
};

// A vault that derives its key quickly.
Vault quick_vault(std::string_view name = "Vault") {
    Vault v = vault_create_new(name, KdfParams{1 << 20, 1, 1});
    return v;
}

using test::read_text;
using test::TempDir;

// Builds the 12 bytes that open a KeePass file: the fixed first signature, then sig2, minor and
// major, each little-endian. Version 4.1 therefore ends in 01 00 04 00, minor before major. The
// padding is zeros, there to take a case past the length check.
std::vector<std::uint8_t> header(std::uint32_t sig2, std::uint16_t minor, std::uint16_t major, std::size_t pad = 0) {
    std::vector<std::uint8_t> b = {0x03, 0xD9, 0xA2, 0x9A};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(sig2 >> (8 * i)));
    b.push_back(static_cast<std::uint8_t>(minor));
    b.push_back(static_cast<std::uint8_t>(minor >> 8));
    b.push_back(static_cast<std::uint8_t>(major));
    b.push_back(static_cast<std::uint8_t>(major >> 8));
    b.resize(b.size() + pad, 0);
    return b;
}

TEST(VaultOpen, HeaderTests) {
    const Credentials pw = credentials_from_password("pw");
    // Thirteen bytes, one more than the signatures and version need, so this is refused for its
    // content and not for its length. The next case is the opposite: correct content cut to eleven
    // bytes.
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'};
    std::vector<std::uint8_t> eleven = header(0xB54BFB67, 1, 4);
    eleven.pop_back();
    // The second signature is judged before the version: an unknown one is NotKeePass even with
    // version 4.1 after it. The last case has a good signature and a supported version, so it gets
    // as far as the zeros that follow and counts as Damaged.
    struct Case {
        std::vector<std::uint8_t> bytes;
        ErrorKind kind;
    } cases[] = {
        {{}, ErrorKind::NotKeePass},
        {eleven, ErrorKind::NotKeePass},
        {text, ErrorKind::NotKeePass},
        {header(0xB54BFB65, 0, 0, 100), ErrorKind::Kdb1Unsupported},
        {header(0x12345678, 1, 4, 100), ErrorKind::NotKeePass},
        {header(0xB54BFB67, 0, 2, 100), ErrorKind::UnsupportedVersion},
        {header(0xB54BFB67, 0, 5, 100), ErrorKind::UnsupportedVersion},
        {header(0xB54BFB67, 1, 4, 100), ErrorKind::Damaged},
    };
    for (const auto& c : cases) {
        auto r = vault_open_bytes(c.bytes, pw);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind) << c.bytes.size();
    }
    LanguageGuard guard;
    auto v5 = vault_open_bytes(header(0xB54BFB67, 0, 5, 100), pw);
    EXPECT_EQ(core_error_display(v5.error()), "unsupported KDBX version 5.0");
    // The same error object is displayed again, which shows that the text is made at display time
    // and not fixed when the error arises.
    set_language_flag(true);
    EXPECT_EQ(core_error_display(v5.error()), "versão KDBX 5.0 não suportada");
}

TEST(VaultOpen, CredentialFailures) {
    const Vault v = quick_vault();
    auto bytes = vault_to_bytes(v.db, credentials_from_password("right"));
    ASSERT_TRUE(bytes) << core_error_display(bytes.error());

    EXPECT_EQ(vault_open_bytes(*bytes, Credentials{}).error().kind, ErrorKind::NoCredentials);
    EXPECT_EQ(vault_open_bytes(*bytes, credentials_from_password("wrong")).error().kind,
              ErrorKind::WrongCredentials);
    // The password is right, so only the key file can be at fault. Its XML has a version but no
    // key, and the test expects that to be reported by the open.
    Credentials bad_key = credentials_from_password("right");
    const std::string xml = "<?xml version=\"1.0\"?><KeyFile><Meta><Version>2.0</Version></Meta></KeyFile>";
    credentials_set_key_file(bad_key, std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
    EXPECT_EQ(vault_open_bytes(*bytes, bad_key).error().kind, ErrorKind::InvalidKeyFile);

    auto opened = vault_open_bytes(*bytes, credentials_from_password("right"));
    ASSERT_TRUE(opened) << core_error_display(opened.error());
    EXPECT_EQ(opened->opened_version, (Version{4, 1}));
    EXPECT_EQ(vault_info(*opened).saves_as, (Version{4, 1}));
    EXPECT_EQ(opened->db.meta.database_name, "Vault");

    // A flipped byte in the payload is damage, not a wrong password.
    auto damaged = *bytes;
    // A KDBX 4 file ends with an empty block of 36 bytes, a 32-byte HMAC and a 4-byte zero length.
    // Forty bytes from the end is thus in the last block that holds data. The header and its HMAC
    // stay intact, so the password is still accepted before the damage is found.
    damaged[damaged.size() - 40] ^= 0x01;
    EXPECT_EQ(vault_open_bytes(damaged, credentials_from_password("right")).error().kind, ErrorKind::Damaged);
}

// A file whose header hash does not match opens to a message wholly in the language of the
// moment.
TEST(VaultOpen, FormatDetailsReachTheUserInBothLanguages) {
    LanguageGuard guard;
    const Vault v = quick_vault();
    auto bytes = vault_to_bytes(v.db, credentials_from_password("pw"));
    ASSERT_TRUE(bytes);
    // The header is parsed only for its size, which is also the offset of the hash stored right
    // behind it.
    auto h = kdbx::read_header(*bytes);
    ASSERT_TRUE(h);
    (*bytes)[h->size] ^= 0x01;  // the first byte of the stored header hash
    for (const bool pt : {false, true}) {
        set_language_flag(pt);
        auto r = vault_open_bytes(*bytes, credentials_from_password("pw"));
        ASSERT_FALSE(r);
        EXPECT_EQ(core_error_display(r.error()),
                  pt ? "o ficheiro está danificado ou incompleto: o SHA-256 do cabeçalho não corresponde"
                     : "the file is damaged or incomplete: header SHA-256 mismatch");
    }
}

// A file whose KDF would run for years opens to a message that names the setting, in the
// language of the moment, without deriving.
TEST(VaultOpen, KdfSettingsBeyondReachNameTheSetting) {
    const Vault v = quick_vault();
    auto bytes = vault_to_bytes(v.db, credentials_from_password("pw"));
    ASSERT_TRUE(bytes);
    struct Case {
        kdbx::KdfSettings kdf;
        const char* en;
        const char* pt;
    };
    // The first count is 2^62 and the second is the largest 32-bit value. The texts stop before
    // the estimated time, which depends on the computer.
    const Case cases[] = {
        {{kdbx::KdfKind::AesKdf, 1ull << 62, 0, 0, 0, 0}, "with 4611686018427387904 AES-KDF rounds would take about",
         "com 4611686018427387904 rondas AES-KDF levaria cerca de"},
        {{kdbx::KdfKind::Argon2id, 0, 8192, 4294967295u, 1, 0x13}, "with 4294967295 Argon2 iterations would take about",
         "com 4294967295 iterações Argon2 levaria cerca de"},
    };
    LanguageGuard guard;
    for (const auto& c : cases) {
        // Read afresh for each case, so that one case's KDF settings do not carry over into the
        // next.
        auto h = kdbx::read_header(*bytes);
        ASSERT_TRUE(h);
        kdbx::KdfParameters p;
        p.settings = c.kdf;
        p.seed.assign(32, 1);
        h->kdf_parameters = kdbx::kdf_to_dictionary(p);
        kdbx::Bytes hostile = kdbx::write_header4(*h);
        // The header hash must be made anew, or the file would be refused for a mismatch before
        // its KDF settings were looked at. The rest is copied from behind the old header and its
        // 32-byte hash. The old header HMAC comes along and no longer fits, but checking it would
        // take the derived key, which is never reached.
        kdbx::put_bytes(hostile, kdbx::sha256(hostile));
        hostile.insert(hostile.end(), bytes->begin() + static_cast<std::ptrdiff_t>(h->size + 32), bytes->end());
        for (const bool pt : {false, true}) {
            set_language_flag(pt);
            auto r = vault_open_bytes(hostile, credentials_from_password("pw"));
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().kind, ErrorKind::Damaged);
            const std::string text = core_error_display(r.error());
            EXPECT_NE(text.find(pt ? c.pt : c.en), std::string::npos) << text;
            EXPECT_TRUE(text.ends_with(pt ? "neste computador (o limite é 10 minutos)"
                                          : "on this computer (the limit is 10 minutes)"))
                << text;
        }
        set_language_flag(false);
    }
}

TEST(VaultSave, TemporaryFileBackupAndPermissions) {
    TempDir dir;
    const fs::path target = dir.path / "vault.kdbx";
    const Credentials pw = credentials_from_password("pw");
    Vault v = quick_vault("First");
    ASSERT_TRUE(vault_save_to_path(v.db, target, pw));
    EXPECT_FALSE(fs::exists(dir.path / "vault.kdbx.bak"));  // nothing to back up yet
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string first = read_text(target);

    // Differs from the owner-only mode a new file gets, so the check below can tell a kept mode
    // from a default one.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    v.db.meta.database_name = "Second";
    auto hash = vault_save_to_path(v.db, target, pw);
    ASSERT_TRUE(hash);
    const std::string written = read_text(target);
    // The hash returned by the save is compared with one taken from the file on disk, so it has to
    // cover exactly the bytes that were written.
    auto sha = Botan::HashFunction::create_or_throw("SHA-256")->process(written);
    EXPECT_TRUE(std::equal(hash->begin(), hash->end(), sha.begin()));
    EXPECT_EQ(read_text(dir.path / "vault.kdbx.bak"), first);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    auto reopened = vault_open_path(target, pw);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->db.meta.database_name, "Second");

    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path)) {
        ++files;
        // Any name other than the target must end in .bak, so a leftover temporary file fails here
        // as well as in the count.
        EXPECT_EQ(e.path().extension(), e.path().filename() == "vault.kdbx" ? ".kdbx" : ".bak");
    }
    EXPECT_EQ(files, 2u);  // no temporary file left behind
}

TEST(VaultSave, SymlinkIsWrittenThroughAndNamesAreChecked) {
    TempDir dir;
    const Credentials pw = credentials_from_password("pw");
    const Vault v = quick_vault();
    fs::create_directory(dir.path / "real");
    ASSERT_TRUE(vault_save_to_path(v.db, dir.path / "real" / "v.kdbx", pw));
    // The link's text is relative to the folder that holds the link. Saving through it must
    // replace the real file and put the backup beside that file, not beside the link.
    fs::create_symlink("real/v.kdbx", dir.path / "link.kdbx");
    ASSERT_TRUE(vault_save_to_path(v.db, dir.path / "link.kdbx", pw));
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.kdbx"));
    EXPECT_TRUE(fs::exists(dir.path / "real" / "v.kdbx.bak"));

    // A trailing separator is ignored; "..", "/" have no file name.
    ASSERT_TRUE(vault_save_to_path(v.db, (dir.path / "t.kdbx").string() + "/", pw));
    EXPECT_TRUE(fs::is_regular_file(dir.path / "t.kdbx"));
    LanguageGuard guard;
    for (const char* bad : {"/", "..", "a/.."}) {
        auto r = vault_save_to_path(v.db, bad, pw);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(core_error_display(r.error()), "invalid operation: path has no file name");
    }
    set_language_flag(true);
    EXPECT_EQ(core_error_display(vault_save_to_path(v.db, "..", pw).error()),
              "operação inválida: caminho sem nome de ficheiro");

    // A backup that cannot be made fails the save and leaves the target and no temporary file.
    const std::string before = read_text(dir.path / "t.kdbx");
    // This name is still free because t.kdbx has been saved only once, and a first save has
    // nothing to back up. A folder in its place cannot be replaced by a backup file.
    fs::create_directory(dir.path / "t.kdbx.bak");
    auto r = vault_save_to_path(v.db, dir.path / "t.kdbx", pw);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ErrorKind::Io);
    EXPECT_EQ(read_text(dir.path / "t.kdbx"), before);
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// A bare file name has an empty parent path, so the save has to take the current directory as the
// folder. The second save is the one that makes a backup.
TEST(VaultSave, RelativePathInCurrentDirectory) {
    TempDir dir;
    const fs::path old = fs::current_path();
    fs::current_path(dir.path);
    const Vault v = quick_vault();
    const Credentials pw = credentials_from_password("pw");
    // EXPECT and not ASSERT, so that a failure still reaches the line that restores the current
    // directory, which the whole process shares.
    EXPECT_TRUE(vault_save_to_path(v.db, "here.kdbx", pw));
    EXPECT_TRUE(vault_save_to_path(v.db, "here.kdbx", pw));
    EXPECT_TRUE(fs::exists(dir.path / "here.kdbx.bak"));
    fs::current_path(old);
}

}  // namespace
}  // namespace core

namespace core {
namespace {

// Writes through kdbx::write_database with a key made by hand, so the file really lacks an inner
// stream cipher. Opening must then set ChaCha20 for later saves but leave the outer cipher,
// Twofish, as the file had it.
TEST(VaultOpen, ConvertedFormatsKeepCipherAndGetAnInnerStream) {
    Vault v = vault_create_new("Vault", KdfParams{1 << 20, 1, 1});
    const Credentials pw = credentials_from_password("pw");
    auto key = make_vault_key(pw);
    ASSERT_TRUE(key);
    v.db.format.inner = kdbx::InnerCipher::None;
    v.db.format.cipher = kdbx::Cipher::Twofish;
    auto bytes = kdbx::write_database(v.db, *key);
    ASSERT_TRUE(bytes);
    auto opened = vault_open_bytes(*bytes, pw);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->db.format.inner, kdbx::InnerCipher::ChaCha20);
    EXPECT_EQ(opened->db.format.cipher, kdbx::Cipher::Twofish);
}

}  // namespace
}  // namespace core
