// Files written by other KDBX programs open through the framing: keepassxc-cli (KDBX 3.1,
// password and generated key file; an empty attachment) and File::KDBX (KDBX 3.1 and 4, each
// cipher and KDF). Each check reads the peer's files frozen in tests/data, and files that the
// peer writes now where it is installed.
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

// `command -v` is built into the shell and exits with 0 only if the name is found. The name is put
// into the shell line unquoted, so pass a plain program name.
bool have(const char* command) {
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

// Stream buffer iterators take every byte, white space included. A file that cannot be opened
// gives an empty result, which then fails in the check that reads it.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

CompositeKey password_key(std::string_view password) {
    CompositeKey key;
    key.set_password(test::bytes_of(password));
    return key;
}

// GoogleTest builds a new fixture for each test, so file names need to be distinct only within one
// test.
class PeerFiles : public testing::Test {
protected:
    std::string in_dir(const char* name) const { return (tmp_.path / name).string(); }

    test_support::TempDir tmp_;
};

std::string xml_text(const Payload& p) { return std::string(p.xml().begin(), p.xml().end()); }

// A file of keepassxc-cli's with its generated key file (XML version 2.0) and a password.
void expect_opens_with_key_file(const Bytes& file, const Bytes& key_file, std::string_view password) {
    // The ASSERT macros below return from this helper only; the calling test goes on to its next
    // step.
    CompositeKey key = password_key(password);
    ASSERT_TRUE(key.set_key_file(key_file));
    auto p = open_payload(file, key);
    ASSERT_TRUE(p) << p.error().detail;
    EXPECT_EQ(p->format.kdf.kind, KdfKind::AesKdf);
    EXPECT_NE(xml_text(*p).find("<KeePassFile>"), std::string::npos);

    // The password alone must not open the file. KDBX 3.1 keeps its check bytes inside the
    // encrypted part, so a wrong key can show as a failed decryption or as check bytes that
    // differ; either code is accepted.
    auto wrong = open_payload(file, password_key(password));
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().code == Errc::WrongKey || wrong.error().code == Errc::Crypto);
}

TEST_F(PeerFiles, KeepassxcCliKdbx3WithKeyFile) {
    expect_opens_with_key_file(test::frozen_peer_file("keepassxc-3.1-keyfile.kdbx"),
                               test::frozen_peer_file("keepassxc-3.1-keyfile.keyx"), test::kFrozenPassword);
    // Returns instead of skipping: the frozen files have been checked by now, so the test counts
    // as run without the program.
    if (!have("keepassxc-cli")) return;
    const std::string db = in_dir("x.kdbx"), key_file = in_dir("x.keyx");
    // The new password is read twice, hence two lines of input. The command also writes the key
    // file, which is read back below.
    const std::string cmd = "printf 'pw\\npw\\n' | keepassxc-cli db-create -q -p --set-key-file '" + key_file +
                            "' '" + db + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    expect_opens_with_key_file(read_file(db), read_file(key_file), "pw");
}

// keepassxc-cli writes an empty attachment of a KDBX 3.1 file as an empty element marked
// Compressed="True"; it reads as an empty attachment.
void expect_empty_attachment(const Bytes& file, std::string_view password) {
    auto read = read_database(file, password_key(password));
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(read->format.major, 3);
    // at() throws if there is no entry, which GoogleTest reports as a failure.
    const Entry& e = read->root.entries.at(0);
    ASSERT_EQ(e.binaries.size(), 1u);
    EXPECT_EQ(e.binaries[0].key, "empty.txt");
    // The entry holds only a name and a reference; the bytes are looked up in the database's own
    // list.
    EXPECT_TRUE(read->binaries.at(e.binaries[0].ref).data.empty());
}

TEST_F(PeerFiles, KeepassxcCliKdbx3EmptyAttachment) {
    expect_empty_attachment(test::frozen_peer_file("keepassxc-3.1-empty-attachment.kdbx"), test::kFrozenPassword);
    if (!have("keepassxc-cli")) return;
    // The stream below creates the file and closes it at the end of its block, before the command
    // imports it.
    const std::string db = in_dir("e.kdbx"), empty = in_dir("empty.bin");
    { std::ofstream{empty}; }
    // Three runs joined by &&: create the database, add entry "e", attach the file. Each run opens
    // the database anew and needs the password again. The cd affects only the shell that system()
    // starts, not this process.
    const std::string cmd = "cd '" + tmp_.path.string() + "' && printf 'pw\\npw\\n' | keepassxc-cli db-create -q -p e.kdbx" +
                            " >/dev/null 2>&1 && echo pw | keepassxc-cli add -q e.kdbx e >/dev/null 2>&1 &&" +
                            " echo pw | keepassxc-cli attachment-import -q e.kdbx e empty.txt empty.bin >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << db << empty;
    expect_empty_attachment(read_file(db), "pw");
}

struct Format {
    std::uint16_t major;
    Cipher cipher;
    KdfKind kdf;
};

// `label` goes into every message because one helper serves many rows. Finding `holds` in the XML
// shows that the payload was really decrypted, not just that its header was read.
void expect_format(const Bytes& file, std::string_view password, const Format& want, std::string_view holds,
                   const std::string& label) {
    auto p = open_payload(file, password_key(password));
    ASSERT_TRUE(p) << label << ": " << p.error().detail;
    EXPECT_EQ(p->format.major, want.major) << label;
    EXPECT_EQ(p->format.cipher, want.cipher) << label;
    EXPECT_EQ(p->format.kdf.kind, want.kdf) << label;
    EXPECT_NE(xml_text(*p).find(holds), std::string::npos) << label;
}

TEST_F(PeerFiles, FileKdbxEveryVersionCipherAndKdf) {
    const std::pair<const char*, Format> frozen[] = {
        {"filekdbx-3.1-twofish-aeskdf.kdbx", {3, Cipher::Twofish, KdfKind::AesKdf}},
        {"filekdbx-4.0-twofish-argon2d.kdbx", {4, Cipher::Twofish, KdfKind::Argon2d}},
        {"filekdbx-4.0-chacha20-aeskdf.kdbx", {4, Cipher::ChaCha20, KdfKind::AesKdf}},
    };
    for (const auto& [name, format] : frozen) {
        expect_format(test::frozen_peer_file(name), test::kFrozenPassword, format, "<Name>Banking</Name>", name);
    }

    // Loads the module and runs nothing, so it fails if either perl or the module is absent.
    if (std::system("perl -MFile::KDBX -e 1 >/dev/null 2>&1") != 0) return;
    struct Case {
        const char* version;
        const char* cipher;
        const char* kdf;
        Format expected;
    };
    // The version 3 rows use AES-KDF only, as that format has no other KDF; Argon2 appears with
    // version 4.
    const Case cases[] = {
        {"3", "aes", "aes", {3, Cipher::Aes256, KdfKind::AesKdf}},
        {"3", "twofish", "aes", {3, Cipher::Twofish, KdfKind::AesKdf}},
        {"4", "aes", "argon2id", {4, Cipher::Aes256, KdfKind::Argon2id}},
        {"4", "twofish", "argon2d", {4, Cipher::Twofish, KdfKind::Argon2d}},
        {"4", "chacha", "aes", {4, Cipher::ChaCha20, KdfKind::AesKdf}},
    };
    for (const auto& c : cases) {
        // Every round uses the same path. Neighbouring rows differ in version, cipher or KDF, so a
        // file left from the round before would fail the format check.
        const std::string db = in_dir("p.kdbx");
        // The script is named by a relative path, so the test has to run in the directory that
        // holds it. The arguments follow the order path, version, cipher, KDF, password.
        const std::string cmd = std::string("perl make_peer_file.pl '") + db + "' " + c.version + " " + c.cipher + " " +
                                c.kdf + " pw";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        expect_format(read_file(db), "pw", c.expected, "PeerEntry", cmd);
    }
}

}  // namespace
}  // namespace kdbx
