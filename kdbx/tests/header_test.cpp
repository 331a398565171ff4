// Outer header parsing: every field is checked as read, and failures name the field.
#include "kdbx/bytes.h"
#include "kdbx/header.h"
#include "kdbx/kdf.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace kdbx {
namespace {

using test::unhex;

// One header field before it is serialized. The size is not held here because build derives it
// from data, so a changed field still gets a size that matches its bytes. The order in the vector
// is the order in the file.
struct RawField {
    std::uint8_t id;
    Bytes data;
};

// The integer type passed to put_le sets how many bytes are written, low byte first: le32(2) gives
// 02 00 00 00, and le64 gives eight bytes.
Bytes le32(std::uint32_t v) { Bytes b; put_le(b, v); return b; }
Bytes le64(std::uint64_t v) { Bytes b; put_le(b, v); return b; }

const Bytes kAes = unhex("31c1f2e6bf714350be5805216afc5aff");
const Bytes kChaCha = unhex("d6038a2b8b6f4cb5a524339a31dbb59a");

// Goes through the library's own dictionary writer, so the field holds real serialized parameters.
// The last setting is the version, and the memory of 1 << 20 is the value ReadsBothVersions
// expects to read back.
Bytes argon2_dictionary() {
    KdfParameters p;
    p.settings = {KdfKind::Argon2id, 0, 1 << 20, 2, 1, 0x13};
    p.seed.assign(32, 4);
    return write_variant_dictionary(kdf_to_dictionary(p));
}

// The smallest valid version 4 list. The IV in field 7 has 16 bytes because the cipher is AES.
// Field 0 ends the header and has to stay last, since one error case removes it with pop_back.
std::vector<RawField> fields4() {
    return {{2, kAes}, {3, le32(1)}, {4, Bytes(32, 1)}, {7, Bytes(16, 2)}, {11, argon2_dictionary()}, {0, {}}};
}

// Version 3 has no field 11. The transform seed and rounds (5 and 6), the stream key (8), the
// start bytes (9) and the stream id (10) are fields of their own. The stream id 2 reads back as
// Salsa20.
std::vector<RawField> fields3() {
    return {{2, kAes},          {3, le32(0)},         {4, Bytes(32, 1)}, {5, Bytes(32, 3)}, {6, le64(6000)},
            {7, Bytes(16, 2)},  {8, Bytes(32, 5)},    {9, Bytes(32, 6)}, {10, le32(2)},     {0, {}}};
}

// Writes 12 fixed bytes, two signatures of 4 and two version halves of 2, then the fields in
// order. The minor version goes before the major one.
Bytes build(std::uint16_t major, std::uint16_t minor, const std::vector<RawField>& fields) {
    Bytes out;
    put_le(out, kSignature1);
    put_le(out, kSignature2);
    put_le(out, minor);
    put_le(out, major);
    for (const auto& f : fields) {
        out.push_back(f.id);
        // The cast picks the width of the size: 4 bytes from major version 4 on, 2 bytes below. A
        // 16-byte cipher id is thus preceded by 02 10 00 00 00 in version 4 and by 02 10 00 in
        // version 3.
        if (major >= 4) put_le(out, static_cast<std::uint32_t>(f.data.size()));
        else put_le(out, static_cast<std::uint16_t>(f.data.size()));
        put_bytes(out, f.data);
    }
    return out;
}

// Replaces the data in place, keeping the field order. The data is moved into the match, so an id
// may occur only once in the list; an id that is absent changes nothing.
void set(std::vector<RawField>& fields, std::uint8_t id, Bytes data) {
    for (auto& f : fields)
        if (f.id == id) f.data = std::move(data);
}

// Takes the whole field out, id and size included, which the reader reports as missing. Setting
// empty data would instead leave a field of size 0.
void drop(std::vector<RawField>& fields, std::uint8_t id) {
    std::erase_if(fields, [id](const RawField& f) { return f.id == id; });
}

TEST(Header, ReadsBothVersions) {
    const Bytes file4 = build(4, 0, fields4());
    auto h4 = read_header(file4);
    ASSERT_TRUE(h4) << h4.error().detail;
    EXPECT_EQ(h4->size, file4.size());
    EXPECT_EQ(h4->compression, Compression::GZip);
    auto kdf = kdf_from_dictionary(h4->kdf_parameters);
    ASSERT_TRUE(kdf);
    EXPECT_EQ(kdf->settings.kind, KdfKind::Argon2id);
    EXPECT_EQ(kdf->settings.memory, 1u << 20);

    Bytes file3 = build(3, 1, fields3());
    // Taken before the payload byte is added, so the check below shows that the reader stops at
    // the end field and does not count what follows.
    const std::size_t header_size = file3.size();
    file3.push_back(0xAB);  // payload after the header
    auto h3 = read_header(file3);
    ASSERT_TRUE(h3) << h3.error().detail;
    EXPECT_EQ(h3->size, header_size);
    EXPECT_EQ(h3->transform_rounds, 6000u);
    EXPECT_EQ(h3->inner, InnerCipher::Salsa20);
    EXPECT_EQ(h3->compression, Compression::None);

    // What the writer produces reads back the same.
    OuterHeader w;
    w.cipher = Cipher::ChaCha20;
    w.master_seed.assign(32, 9);
    // ChaCha20 takes a 12-byte IV; the 16 bytes used with AES are refused.
    w.encryption_iv.assign(12, 8);
    w.kdf_parameters = h4->kdf_parameters;
    w.public_custom_data = {variant_u32("answer", 42), {variant::String, "name", test::bytes_of("x")}};
    w.has_public_custom_data = true;
    auto back = read_header(write_header4(w));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cipher, Cipher::ChaCha20);
    ASSERT_EQ(back->public_custom_data.size(), 2u);
    EXPECT_EQ(back->public_custom_data[1].value, test::bytes_of("x"));
}

TEST(Header, VersionRules) {
    struct Case {
        std::uint16_t major, minor;
        bool supported;
    };
    const Case cases[] = {{4, 0, true}, {4, 1, true}, {4, 2, false}, {5, 0, false},
                          {2, 0, false}, {3, 0, true}, {3, 1, true}, {1, 0, false}};
    for (const auto& c : cases) {
        // Unsupported versions get the version 4 fields, which does not matter because the version
        // itself must be the reported cause.
        auto r = read_header(build(c.major, c.minor, c.major == 3 ? fields3() : fields4()));
        EXPECT_EQ(r.has_value(), c.supported) << c.major << "." << c.minor;
        if (!c.supported) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().code, Errc::UnsupportedVersion);
            EXPECT_EQ(r.error().major, c.major);
            EXPECT_EQ(r.error().minor, c.minor);
        }
    }
}

// The signatures decide before anything else whether this is a KeePass 2 file at all.
TEST(Header, SignatureRules) {
    const Bytes whole = build(4, 0, fields4());
    struct Case {
        const char* name;
        std::function<Bytes()> file;
        Errc code;
    };
    // The cut at 11 bytes is one short of the 12 fixed bytes and still counts as not being this
    // format. Bytes 4 to 7 are the second signature: flipping a bit in byte 7 makes it unknown,
    // while 0x65 in byte 4 turns it into the KeePass 1 signature, which has its own code.
    const Case cases[] = {
        {"empty", [&] { return Bytes{}; }, Errc::NotKdbx},
        {"3 bytes", [&] { return Bytes(whole.begin(), whole.begin() + 3); }, Errc::NotKdbx},
        {"11 bytes", [&] { return Bytes(whole.begin(), whole.begin() + 11); }, Errc::NotKdbx},
        {"first signature", [&] { Bytes b = whole; b[0] ^= 1; return b; }, Errc::NotKdbx},
        {"second signature", [&] { Bytes b = whole; b[7] ^= 1; return b; }, Errc::NotKdbx},
        {"KeePass 1.x", [&] { Bytes b = whole; b[4] = 0x65; return b; }, Errc::Kdb1},
        {"major version 2", [&] { return build(2, 0, fields4()); }, Errc::UnsupportedVersion},
    };
    for (const auto& c : cases) {
        const Bytes file = c.file();
        // Both readers must give the same code for the same bytes.
        auto sig = read_signature(file);
        ASSERT_FALSE(sig) << c.name;
        EXPECT_EQ(sig.error().code, c.code) << c.name;
        auto header = read_header(file);
        ASSERT_FALSE(header) << c.name;
        EXPECT_EQ(header.error().code, c.code) << c.name;
    }
    // KDBX 4.2 passes the signature test; only the full header reader refuses it.
    auto v42 = read_signature(build(4, 2, fields4()));
    ASSERT_TRUE(v42);
    EXPECT_EQ(v42->major, 4);
    EXPECT_EQ(v42->minor, 2);
}

TEST(Header, FieldErrorsNameTheField) {
    struct Case {
        int major;
        // Changes the field list before build serializes it, so only the intended field is wrong
        // and all sizes stay consistent.
        std::function<void(std::vector<RawField>&)> mutate;
        const char* detail;
    };
    // The hand-written dictionaries start with a little-endian version, so 00 01 is 0x0100 and 00
    // 02 is 0x0200. An item is a type byte, a 4-byte key size, the key, a 4-byte value size and
    // the value. Type 0x04 is a 32-bit integer, so a value size of 2 is refused; the key size of
    // 0xFFFFFFFF runs past the end of the data.
    const Case cases[] = {
        {4, [](auto& f) { set(f, 2, unhex("00112233445566778899aabbccddeeff")); }, "cipher: unknown cipher"},
        {4, [](auto& f) { set(f, 2, Bytes(15, 0)); }, "cipher: invalid size 15"},
        {4, [](auto& f) { drop(f, 2); }, "cipher: missing"},
        {4, [](auto& f) { set(f, 3, le32(2)); }, "compression: unknown algorithm 2"},
        {4, [](auto& f) { set(f, 3, Bytes(2, 0)); }, "compression: invalid size 2"},
        {4, [](auto& f) { set(f, 4, Bytes(31, 0)); }, "master seed: invalid size 31"},
        {4, [](auto& f) { drop(f, 4); }, "master seed: missing"},
        {4, [](auto& f) { drop(f, 7); }, "encryption IV: missing"},
        {4, [](auto& f) { set(f, 7, Bytes(12, 0)); }, "encryption IV: invalid size 12"},  // AES wants 16
        {4, [](auto& f) { set(f, 2, kChaCha); }, "encryption IV: invalid size 16"},     // ChaCha20 wants 12
        {4, [](auto& f) { drop(f, 11); }, "KDF parameters: missing"},
        {4, [](auto& f) { set(f, 11, Bytes{0x00, 0x02, 0x00}); }, "KDF parameters: unsupported dictionary version"},
        {4, [](auto& f) { set(f, 11, Bytes{0x00, 0x01, 0x77, 1, 0, 0, 0, 'k', 0, 0, 0, 0, 0}); }, "unknown value type"},
        {4, [](auto& f) { set(f, 11, Bytes{0x00, 0x01, 0x04, 1, 0, 0, 0, 'k', 2, 0, 0, 0, 1, 2, 0}); }, "invalid value size 2"},
        {4, [](auto& f) { set(f, 11, Bytes{0x00, 0x01, 0x42, 0xFF, 0xFF, 0xFF, 0xFF}); }, "KDF parameters: unexpected end"},
        {4, [](auto& f) { f.pop_back(); }, "header field id: unexpected end"},
        {3, [](auto& f) { set(f, 5, Bytes(16, 0)); }, "transform seed: invalid size 16"},
        {3, [](auto& f) { drop(f, 6); }, "transform rounds: missing"},
        {3, [](auto& f) { set(f, 9, Bytes(31, 0)); }, "stream start bytes: invalid size 31"},
        {3, [](auto& f) { set(f, 10, le32(1)); }, "inner random stream id: unsupported stream 1"},
        {3, [](auto& f) { drop(f, 8); }, "protected stream key: missing"},
        {3, [](auto& f) { drop(f, 10); }, "inner random stream id: missing"},
    };
    for (const auto& c : cases) {
        auto fields = c.major == 4 ? fields4() : fields3();
        c.mutate(fields);
        auto r = read_header(build(static_cast<std::uint16_t>(c.major), 0, fields));
        ASSERT_FALSE(r) << c.detail;
        EXPECT_EQ(r.error().code, Errc::Damaged) << c.detail;
        // Searches for a part of the message, as some cases give only the reason without the
        // field's name.
        EXPECT_NE(r.error().detail.find(c.detail), std::string::npos) << r.error().detail;
    }
    // A declared field size beyond the end of the file.
    Bytes huge = build(4, 0, fields4());
    // Keeps the 12 fixed bytes and the id of the first field, 2. The size put after it then claims
    // 4294967295 bytes where none follow.
    huge.resize(12 + 1);
    put_le(huge, std::uint32_t{0xFFFFFFFF});
    auto r = read_header(huge);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().detail.find("header field 2: unexpected end"), std::string::npos) << r.error().detail;
}

TEST(Header, KdfDictionaryErrors) {
    // Builds a fresh list for each case, so one mutation cannot leak into the next.
    const auto base = [] {
        KdfParameters p;
        p.settings = {KdfKind::Argon2d, 0, 1 << 20, 2, 1, 0x10};
        p.seed.assign(32, 4);
        return kdf_to_dictionary(p);
    };
    struct Case {
        std::function<void(std::vector<VariantItem>&)> mutate;
        const char* detail;
    };
    auto remove = [](std::vector<VariantItem>& items, std::string_view key) {
        std::erase_if(items, [key](const VariantItem& i) { return i.key == key; });
    };
    // The cases that index rely on kdf_to_dictionary putting $UUID first, S second and P third;
    // with another order they would overwrite a different item. The wrong types are a 64-bit P and
    // an integer S.
    const Case cases[] = {
        {[&](auto& d) { remove(d, "$UUID"); }, "$UUID is missing"},
        {[](auto& d) { d[0].value[0] ^= 1; }, "unknown KDF"},
        {[&](auto& d) { remove(d, "M"); }, "M (memory) is missing"},
        {[&](auto& d) { remove(d, "V"); }, "V (version) is missing"},
        {[](auto& d) { d[2] = variant_u64("P", 1); }, "P has the wrong type"},
        {[](auto& d) { d[1] = variant_u32("S", 1); }, "S has the wrong type"},
    };
    for (const auto& c : cases) {
        auto items = base();
        c.mutate(items);
        auto r = kdf_from_dictionary(items);
        ASSERT_FALSE(r) << c.detail;
        EXPECT_NE(r.error().detail.find(c.detail), std::string::npos) << r.error().detail;
    }
    // Both AES-KDF identifiers are read; the round trip keeps everything.
    for (const char* uuid : {"c9d9f39a628a4460bf740d08c18a4fea", "7c02bb8279a74ac0927d114a00648238"}) {
        // AES-KDF needs only the identifier, the rounds as a 64-bit R and a 32-byte seed S. Both
        // identifiers must give the same kind.
        std::vector<VariantItem> aes = {variant_bytes("$UUID", unhex(uuid)), variant_u64("R", 12345),
                                        variant_bytes("S", Bytes(32, 1))};
        auto r = kdf_from_dictionary(aes);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->settings.kind, KdfKind::AesKdf);
        EXPECT_EQ(r->settings.rounds, 12345u);
    }
    auto back = kdf_from_dictionary(base());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->settings.version, 0x10u);
    EXPECT_EQ(back->settings.kind, KdfKind::Argon2d);
}

}  // namespace
}  // namespace kdbx
