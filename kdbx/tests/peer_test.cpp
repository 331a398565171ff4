// Files written by other KDBX programs open through the framing: keepassxc-cli (KDBX 3.1,
// password and generated key file) and File::KDBX (KDBX 3.1 and 4, each cipher and KDF).
// Skipped when the peer is not installed.
#include "kdbx/frame.h"
#include "kdbx/bytes.h"
#include "kdbx/reader.h"
#include "test_util.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kdbx {
namespace {

namespace fs = std::filesystem;

bool have(const char* command) {
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class PeerFiles : public testing::Test {
protected:
    std::string in_dir(const char* name) const { return (tmp_.path / name).string(); }

    test_support::TempDir tmp_;
};

std::string xml_text(const Payload& p) { return std::string(p.xml().begin(), p.xml().end()); }

TEST_F(PeerFiles, KeepassxcCliKdbx3WithKeyFile) {
    if (!have("keepassxc-cli")) GTEST_SKIP() << "keepassxc-cli is not installed";
    const std::string db = in_dir("x.kdbx"), key_file = in_dir("x.keyx");
    const std::string cmd = "printf 'pw\\npw\\n' | keepassxc-cli db-create -q -p --set-key-file '" + key_file +
                            "' '" + db + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    CompositeKey key;
    key.set_password(test::bytes_of("pw"));
    ASSERT_TRUE(key.set_key_file(read_file(key_file)));  // an XML version 2.0 key file
    const Bytes file = read_file(db);
    auto p = open_payload(file, key);
    ASSERT_TRUE(p) << p.error().detail;
    EXPECT_EQ(p->format.kdf.kind, KdfKind::AesKdf);
    EXPECT_NE(xml_text(*p).find("<KeePassFile>"), std::string::npos);

    CompositeKey password_only;
    password_only.set_password(test::bytes_of("pw"));
    auto wrong = open_payload(file, password_only);
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().code == Errc::WrongKey || wrong.error().code == Errc::Crypto);
}

// keepassxc-cli writes an empty attachment of a KDBX 3.1 file as an empty element marked
// Compressed="True"; it reads as an empty attachment.
TEST_F(PeerFiles, KeepassxcCliKdbx3EmptyAttachment) {
    if (!have("keepassxc-cli")) GTEST_SKIP() << "keepassxc-cli is not installed";
    const std::string db = in_dir("e.kdbx"), empty = in_dir("empty.bin");
    { std::ofstream{empty}; }
    const std::string cmd = "cd '" + tmp_.path.string() + "' && printf 'pw\\npw\\n' | keepassxc-cli db-create -q -p e.kdbx" +
                            " >/dev/null 2>&1 && echo pw | keepassxc-cli add -q e.kdbx e >/dev/null 2>&1 &&" +
                            " echo pw | keepassxc-cli attachment-import -q e.kdbx e empty.txt empty.bin >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << db << empty;
    CompositeKey key;
    key.set_password(test::bytes_of("pw"));
    auto read = read_database(read_file(db), key);
    ASSERT_TRUE(read) << read.error().detail;
    const Entry& e = read->root.entries.at(0);
    ASSERT_EQ(e.binaries.size(), 1u);
    EXPECT_EQ(e.binaries[0].key, "empty.txt");
    EXPECT_TRUE(read->binaries.at(e.binaries[0].ref).data.empty());
}

TEST_F(PeerFiles, FileKdbxEveryVersionCipherAndKdf) {
    if (std::system("perl -MFile::KDBX -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "File::KDBX is not installed";
    struct Case {
        const char* version;
        const char* cipher;
        const char* kdf;
        std::uint16_t major;
        Cipher expected_cipher;
        KdfKind expected_kdf;
    };
    const Case cases[] = {
        {"3", "aes", "aes", 3, Cipher::Aes256, KdfKind::AesKdf},
        {"3", "twofish", "aes", 3, Cipher::Twofish, KdfKind::AesKdf},
        {"4", "aes", "argon2id", 4, Cipher::Aes256, KdfKind::Argon2id},
        {"4", "twofish", "argon2d", 4, Cipher::Twofish, KdfKind::Argon2d},
        {"4", "chacha", "aes", 4, Cipher::ChaCha20, KdfKind::AesKdf},
    };
    CompositeKey key;
    key.set_password(test::bytes_of("pw"));
    for (const auto& c : cases) {
        const std::string db = in_dir("p.kdbx");
        const std::string cmd = std::string("perl make_peer_file.pl '") + db + "' " + c.version + " " + c.cipher + " " +
                                c.kdf + " pw";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        auto p = open_payload(read_file(db), key);
        ASSERT_TRUE(p) << c.version << " " << c.cipher << " " << c.kdf << ": " << p.error().detail;
        EXPECT_EQ(p->format.major, c.major);
        EXPECT_EQ(p->format.cipher, c.expected_cipher);
        EXPECT_EQ(p->format.kdf.kind, c.expected_kdf);
        EXPECT_NE(xml_text(*p).find("PeerEntry"), std::string::npos);
    }
}

}  // namespace
}  // namespace kdbx
