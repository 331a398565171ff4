// Whole files: the database model to KDBX 4.1 bytes and back over every cipher, KDF and
// compression; KDBX 3.1 files from a peer; wrong keys, damaged and truncated files.
#include "kdbx/frame.h"
#include "kdbx/header.h"
#include "kdbx/reader.h"
#include "kdbx/writer.h"
#include "test_util.h"
#include "tests/support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kdbx {
namespace {

using test::bytes_of;

// The key holds a password and no key file, so two keys made here differ in the password text
// alone.
CompositeKey password_key(std::string_view password) {
    CompositeKey key;
    key.set_password(bytes_of(password));
    return key;
}

// Builds the database that expect_sample checks field by field, so the values in the two must
// change together. It holds one entry with one older version in its history and one protected
// attachment of 5000 bytes.
Database sample(const FormatSettings& format) {
    Database db = Database::fresh(format);
    db.meta.database_name = "Sample";
    db.meta.generator = "test";
    Entry e;
    e.uuid = Uuid::random();
    e.times = Times::fresh();
    e.set("Title", "Mail", false);
    e.set("UserName", "ana", false);
    e.set("Password", "hunter2 ☃", true);
    e.set("Custom", "protected custom value", true);
    // The 0 is an index into db.binaries, whose single element is added at the end of this
    // function.
    e.binaries.push_back({"note.txt", 0});
    // The copy is taken before anything is put in e.history, so the old version has no history of
    // its own. Its attachment reference is cleared, which leaves the current version as the one
    // user of the binary.
    Entry old = e;
    old.set("Password", "hunter1", true);
    old.binaries.clear();
    e.history.push_back(old);
    db.root.name = "Root";
    db.root.entries.push_back(e);
    Binary b;
    b.data.assign(5000, 0x61);
    b.protect = true;
    db.binaries.push_back(b);
    return db;
}

// An ASSERT that fails here returns from this helper only; the calling test goes on with its own
// checks.
void expect_sample(const Database& db) {
    EXPECT_EQ(db.meta.database_name, "Sample");
    ASSERT_EQ(db.root.entries.size(), 1u);
    const Entry& e = db.root.entries[0];
    EXPECT_EQ(e.get("Title"), "Mail");
    EXPECT_EQ(e.get("Password"), "hunter2 ☃");
    EXPECT_EQ(e.get("Custom"), "protected custom value");
    ASSERT_EQ(e.history.size(), 1u);
    EXPECT_EQ(e.history[0].get("Password"), "hunter1");
    ASSERT_EQ(e.binaries.size(), 1u);
    ASSERT_EQ(db.binaries.size(), 1u);
    EXPECT_EQ(db.binaries[0].data, SecureBytes(5000, 0x61));
    EXPECT_TRUE(db.binaries[0].protect);
}

TEST(File, RoundTripEveryCipherKdfAndCompression) {
    const Cipher ciphers[] = {Cipher::Aes256, Cipher::Twofish, Cipher::ChaCha20};
    // The fields are kind, AES rounds, Argon2 memory in bytes, iterations, lanes and Argon2
    // version. The values are small because 3 ciphers, 4 KDF settings and 2 compressions make 24
    // files, and the key is derived both to write and to read each one.
    const KdfSettings kdfs[] = {{KdfKind::AesKdf, 1000, 0, 0, 0, 0},
                                {KdfKind::Argon2d, 0, 256 * 1024, 2, 2, 0x13},
                                {KdfKind::Argon2id, 0, 256 * 1024, 2, 2, 0x13},
                                {KdfKind::Argon2id, 0, 256 * 1024, 1, 3, 0x10}};
    const InnerCipher inners[] = {InnerCipher::ChaCha20, InnerCipher::Salsa20};
    const CompositeKey key = password_key("pw");
    int n = 0;
    for (auto cipher : ciphers)
        for (const auto& kdf : kdfs)
            for (auto compression : {Compression::None, Compression::GZip}) {
                FormatSettings format;
                format.cipher = cipher;
                format.kdf = kdf;
                format.compression = compression;
                // n goes up once per run and compression is the innermost loop, so uncompressed
                // runs take ChaCha20 and gzip runs take Salsa20, under every cipher and KDF.
                format.inner = inners[n++ % 2];
                format.public_custom_data = {variant_u64("counter", 3)};
                // Failures inside expect_sample report a line of that helper; the trace adds which
                // combination was running.
                SCOPED_TRACE(testing::Message() << "cipher " << int(cipher) << " kdf " << int(kdf.kind) << " v"
                                                << kdf.version << " gzip " << int(compression));
                auto file = write_database(sample(format), key);
                ASSERT_TRUE(file) << file.error().detail;
                auto db = read_database(*file, key);
                ASSERT_TRUE(db) << db.error().detail;
                expect_sample(*db);
                EXPECT_EQ(db->format.major, 4);
                EXPECT_EQ(db->format.minor, 1);
                EXPECT_EQ(db->format.cipher, cipher);
                EXPECT_EQ(db->format.compression, compression);
                EXPECT_EQ(db->format.inner, format.inner);
                EXPECT_EQ(db->format.kdf.kind, kdf.kind);
                // The version belongs to Argon2; the 0 in the AES-KDF row is only a filler, so it
                // is not compared.
                if (kdf.kind != KdfKind::AesKdf) {
                    EXPECT_EQ(db->format.kdf.version, kdf.version);
                }
                ASSERT_EQ(db->format.public_custom_data.size(), 1u);
                EXPECT_EQ(db->format.public_custom_data[0].value, format.public_custom_data[0].value);
            }
}

// A document of many MiB is given back as it is read, but for the names of the groups still open
// and of what follows them: a vault with nested groups, entries on both sides of a subgroup and
// attachments larger than a page reads back whole.
TEST(File, LargeDocumentReadsBackWholeWhileItIsGivenBack) {
    Database db = Database::fresh({});
    db.root.name = "Root";
    // The sizes are 3 MiB, one byte more and two bytes more, filled with 1, 2 and 3, so swapped
    // attachments would differ in both length and content. Only the middle one is protected.
    for (int b = 0; b < 3; ++b) db.binaries.push_back({SecureBytes((std::size_t{3} << 20) + b, static_cast<std::uint8_t>(b + 1)), b == 1});
    const std::string notes(1500, 'n');
    auto entry = [&](int i) {
        Entry e;
        e.uuid = Uuid::random();
        e.times = Times::fresh();
        e.set("Title", fmt::format("Entry {}", i), false);
        e.set("Password", fmt::format("secret {}", i), true);
        e.set("Notes", notes, false);
        // Entries 0, 1000 and so on to 7000 carry an attachment, taking the three binaries in
        // turn: entry 5000 refers to 5 % 3 = 2, entry 7000 to 7 % 3 = 1.
        if (i % 1000 == 0) e.binaries.push_back({"file.bin", static_cast<std::uint32_t>(i / 1000 % 3)});
        return e;
    };
    Group outer, inner;
    outer.uuid = Uuid::random();
    outer.name = "Outer";
    inner.uuid = Uuid::random();
    inner.name = "Inner";
    // Groups are pushed by copy, so inner must be full before it goes into outer, and outer before
    // it goes into the root. With 1500 bytes of notes in each of 7001 entries, the notes alone
    // come to about 10 MB.
    for (int i = 0; i < 4000; ++i) inner.entries.push_back(entry(i));
    outer.groups.push_back(inner);
    for (int i = 4000; i < 7000; ++i) outer.entries.push_back(entry(i));
    db.root.groups.push_back(outer);
    db.root.entries.push_back(entry(7000));

    const CompositeKey key = password_key("pw");
    auto file = write_database(db, key);
    ASSERT_TRUE(file) << file.error().detail;
    auto back = read_database(*file, key);
    ASSERT_TRUE(back) << back.error().detail;
    // UUIDs are random and times are taken at run time, so the result is compared with the very
    // database that was written, not with one built anew.
    EXPECT_TRUE(back->root == db.root);
    EXPECT_TRUE(back->binaries == db.binaries);
}

// A single AES-KDF round keeps each open cheap, as the loops below open the file again for every
// flipped byte and every cut.
TEST(File, WrongKeyDamageAndTruncation) {
    FormatSettings format;
    format.cipher = Cipher::Aes256;
    format.kdf = {KdfKind::AesKdf, 1, 0, 0, 0, 0};
    const CompositeKey key = password_key("pw");
    auto written = write_database(sample(format), key);
    ASSERT_TRUE(written);
    const Bytes file(written->begin(), written->end());

    auto wrong = read_database(file, password_key("wrong"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, Errc::WrongKey);
    // No key file was given, so the message must not send the user looking for one.
    EXPECT_EQ(wrong.error().detail.find("key file"), std::string::npos);

    // After the header come its 32-byte SHA-256 and its 32-byte HMAC, so this is the offset of the
    // first payload block.
    const std::size_t payload = read_header(file)->size + 64;
    // All three places lie past the header HMAC. The key therefore still proves right, and the
    // failure must be reported as damage and not as a wrong key.
    for (std::size_t at : {payload + 40, payload + (file.size() - payload) / 2, file.size() - 1}) {
        Bytes bad = file;
        bad[at] ^= 0x80;
        auto r = read_database(bad, key);
        ASSERT_FALSE(r) << at;
        EXPECT_EQ(r.error().code, Errc::Damaged) << at;
    }
    // The signatures and version take 12 bytes, so the cuts at 0 and 7 are not recognised as KDBX,
    // while those from 14 on are damage. A cut inside the header HMAC must count as damage too,
    // not as a wrong key.
    for (std::size_t n = 0; n < file.size(); n += 7) {
        auto r = read_database(std::span(file).first(n), key);
        ASSERT_FALSE(r) << n;
        EXPECT_EQ(r.error().code, n < 12 ? Errc::NotKdbx : Errc::Damaged) << n << ": " << r.error().detail;
    }

    // A document the XML layer refuses, inside an intact frame, is damage too.
    auto bad_xml = seal_payload(format, {}, key, [](InnerStream&, PageBuffer& out) -> Result<void> {
        // Both elements stay open. The frame seals whatever the callback appends without parsing
        // it, so the write succeeds and the fault shows only when the document is read.
        const std::string_view text = "<KeePassFile><Meta>";
        out.append(text.data(), text.size());
        return {};
    });
    ASSERT_TRUE(bad_xml);
    auto r = read_database(*bad_xml, key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Errc::Damaged);
}

// A KDBX 3.1 file written by keepassxc-cli with an entry, a protected password and an
// attachment (3.1 keeps attachments in Meta/Binaries and masks values with Salsa20), frozen in
// tests/data and, where keepassxc-cli is installed, written now.
struct PeerEntry {
    // The views own nothing, so the text behind them must outlive the check; the callers pass
    // string literals. `attachment` is the name the entry gives the file, `text` its content.
    std::string_view title, username, password, attachment, text;
};

// Reads the 3.1 file and compares it with `want`, then writes the result and compares what comes
// back with the same values, so a loss in either direction shows.
void expect_peer_kdbx3_reads_and_writes_41(const Bytes& file, std::string_view password, const PeerEntry& want) {
    // This guards the index below, and also stops here when the file could not be read and came in
    // empty.
    ASSERT_GT(file.size(), 12u);
    // The version follows 8 signature bytes as two little-endian 16-bit numbers, minor first, so
    // byte 10 is the low byte of the major version.
    ASSERT_EQ(file[10], 3) << "not a KDBX 3.1 file";
    const CompositeKey key = password_key(password);
    auto db = read_database(file, key);
    ASSERT_TRUE(db) << db.error().detail;
    EXPECT_EQ(db->format.major, 3);
    EXPECT_EQ(db->format.inner, InnerCipher::Salsa20);
    ASSERT_EQ(db->root.entries.size(), 1u);
    // Goes from the attachment's name to its reference, then to the binary in the pool. A missing
    // name or an index past the pool gives "(none)", so it ends as a plain mismatch and not as a
    // read out of bounds.
    const auto attachment = [&](const Database& d) -> std::string {
        const auto& refs = d.root.entries.at(0).binaries;
        const auto it = std::ranges::find(refs, want.attachment, &BinaryRef::key);
        if (it == refs.end() || it->ref >= d.binaries.size()) return "(none)";
        const SecureBytes& data = d.binaries[it->ref].data;
        return std::string(data.begin(), data.end());
    };
    const Entry& e = db->root.entries[0];
    EXPECT_EQ(e.get("Title"), want.title);
    EXPECT_EQ(e.get("UserName"), want.username);
    EXPECT_EQ(e.get("Password"), want.password);
    EXPECT_EQ(attachment(*db), want.text);

    // Written again (as 4.1 with the file's AES-KDF and cipher) it reads back the same.
    Database again = std::move(*db);
    // Only the inner cipher is replaced; the outer cipher and the KDF stay as the file had them.
    // From here db is moved from, so the later checks compare with `want`.
    again.format.inner = InnerCipher::ChaCha20;
    auto out = write_database(again, key);
    ASSERT_TRUE(out) << out.error().detail;
    auto back = read_database(*out, key);
    ASSERT_TRUE(back) << back.error().detail;
    // The format handed to the writer still said major 3, as read, so this shows that the writer
    // sets the version itself.
    EXPECT_EQ(back->format.major, 4);
    EXPECT_EQ(back->format.kdf.kind, KdfKind::AesKdf);
    EXPECT_EQ(back->root.entries[0].get("Password"), want.password);
    EXPECT_EQ(attachment(*back), want.text);
}

TEST(File, ReadsPeerKdbx3AndWritesIt41) {
    expect_peer_kdbx3_reads_and_writes_41(
        test::frozen_peer_file("keepassxc-3.1-aes-aeskdf.kdbx"), test::kFrozenPassword,
        {"Mail ☕", "ana@example.org", "s3cret \"quoted\" <x>&", "hello.txt", "hello, attachment\n"});
    // Without the tool the test ends here and passes on the frozen file alone.
    if (std::system("command -v keepassxc-cli >/dev/null 2>&1") != 0) return;
    namespace fs = std::filesystem;
    const test_support::TempDir tmp;
    // This refers to a member of tmp, so tmp must stay in scope as long as dir is used.
    const fs::path& dir = tmp.path;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the shell commands import it.
    std::ofstream(dir / "note.txt") << "attached text";
    // The steps are joined by &&, so the first that fails gives the whole command a non-zero
    // status. Passwords go in through stdin: twice to create the database, then the database's own
    // followed by the new entry's for `add`.
    const std::string run = "cd '" + dir.string() +
                            "' && printf 'pw\\npw\\n' | keepassxc-cli db-create -q -p -t 100 old.kdbx >/dev/null 2>&1 && "
                            "printf 'pw\\ns3cret!\\n' | keepassxc-cli add -q -u ana -p old.kdbx Mail >/dev/null 2>&1 && "
                            "printf 'pw\\n' | keepassxc-cli attachment-import -q old.kdbx Mail note.txt note.txt "
                            ">/dev/null 2>&1";
    ASSERT_EQ(std::system(run.c_str()), 0);
    std::ifstream in(dir / "old.kdbx", std::ios::binary);
    expect_peer_kdbx3_reads_and_writes_41(Bytes((std::istreambuf_iterator<char>(in)), {}), "pw",
                                          {"Mail", "ana", "s3cret!", "note.txt", "attached text"});
}

}  // namespace
}  // namespace kdbx
