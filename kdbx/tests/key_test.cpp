// The composite key and the six key-file rules.
#include "kdbx/blocks.h"
#include "kdbx/key.h"
#include "test_util.h"

#include <botan/base64.h>
#include <gtest/gtest.h>

namespace kdbx {
namespace {

using test::bytes_of;
using test::hex;

// The order matters because the result is hashed: the password's component goes first, the key
// file's second.
Bytes concat(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    Bytes out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Exactly 32 bytes, so the same value fits every form tried below: raw bytes, 64 hex digits,
// Base64 in version 1.00 and hex in version 2.0.
const Bytes kKey = test::unhex("a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90");

// An empty `hash` leaves Hash="" in place, it does not drop the attribute. The line breaks and
// indentation around `data` belong to the element's text, so reading the key has to skip them.
std::string xml_v2(std::string_view data, std::string_view hash) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KeyFile>\n  <Meta>\n    <Version>2.0</Version>\n"
                       "  </Meta>\n  <Key>\n    <Data Hash=\"") +
           std::string(hash) + "\">\n      " + std::string(data) + "\n    </Data>\n  </Key>\n</KeyFile>\n";
}

// Version 1.00 holds Base64 and no hash, so there is nothing to compare the decoded bytes with.
std::string xml_v1(std::string_view data) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><KeyFile><Meta><Version>1.00</Version></Meta><Key><Data>" +
           std::string(data) + "</Data></Key></KeyFile>";
}

// Hex of kKey in groups of eight with line breaks, as KeePass writes version 2.0 files.
const std::string kSpacedHex = "A1B2C3D4 E5F60718 293A4B5C 6D7E8F90\n      A1B2C3D4 E5F60718 293A4B5C 6D7E8F90";
// The first four bytes of the key's SHA-256, as eight hex digits. It must stay below kKey: objects
// at namespace scope are initialized from top to bottom, and this one reads kKey.
const std::string kHash = hex(sha256(kKey)).substr(0, 8);

TEST(CompositeKey, PasswordAndKeyFileOrder) {
    CompositeKey both;
    both.set_password(bytes_of("pw"));
    ASSERT_TRUE(both.set_key_file(kKey));
    const SecretBytes raw = both.raw();
    // Each component is 32 bytes, so the outer hash runs over 64: SHA-256 of the password, then
    // the key file's bytes, taken as they are because there are 32 of them.
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), sha256(concat(sha256(bytes_of("pw")), kKey)));

    CompositeKey password_only;
    password_only.set_password(bytes_of("pw"));
    const SecretBytes pw = password_only.raw();
    // A single component is still hashed once more, so a password alone ends up hashed twice.
    EXPECT_EQ(Bytes(pw.begin(), pw.end()), sha256(sha256(bytes_of("pw"))));
    EXPECT_TRUE(CompositeKey{}.empty());
}

TEST(CompositeKey, KeyFileRules) {
    const std::string b64 = Botan::base64_encode(kKey.data(), kKey.size());
    const Bytes other = bytes_of(std::string(100, 'q'));
    // Has the length of a hex key, but the final "g" is no hex digit, so the file falls through to
    // being hashed whole.
    const Bytes not_hex_64 = bytes_of(std::string(63, 'a') + "g");
    // Well-formed XML whose root is not KeyFile counts as any other file and is hashed; it is not
    // an error. Contrast the broken KeyFile documents in the next test, which are refused.
    const Bytes other_xml = bytes_of("<?xml version=\"1.0\"?><Settings><Key>x</Key></Settings>");
    struct Case {
        const char* name;
        Bytes file;
        Bytes component;
    };
    const Case cases[] = {
        {"XML 1.0", bytes_of(xml_v1(b64)), kKey},
        {"XML 2.0 with white space", bytes_of(xml_v2(kSpacedHex, kHash)), kKey},
        {"XML 2.0 without a hash", bytes_of(xml_v2(hex(kKey), "")), kKey},
        {"32 raw bytes", kKey, kKey},
        {"64 hex digits", bytes_of(hex(kKey)), kKey},
        {"any other file", other, sha256(other)},
        {"64 characters that are not hex", not_hex_64, sha256(not_hex_64)},
        {"XML with another root", other_xml, sha256(other_xml)},
    };
    for (const auto& c : cases) {
        // No password is set, so the raw key is the SHA-256 of the one component and a wrong rule
        // shows directly.
        CompositeKey key;
        auto r = key.set_key_file(c.file);
        ASSERT_TRUE(r) << c.name << ": " << r.error().detail;
        const SecretBytes raw = key.raw();
        EXPECT_EQ(Bytes(raw.begin(), raw.end()), sha256(c.component)) << c.name;
    }
}

TEST(CompositeKey, InvalidKeyFilesNameTheKeyFile) {
    // Picks a value that differs from the real hash even if that happened to be all zeros.
    const std::string wrong_hash = kHash == "00000000" ? "11111111" : "00000000";
    const std::string no_data = "<KeyFile><Meta><Version>2.0</Version></Meta><Key></Key></KeyFile>";
    struct Case {
        const char* name;
        std::string file;
    };
    // Each row should break one rule only. "A1B2C3D" has seven digits and comes with an empty
    // hash, which is accepted elsewhere, so the odd count alone is at fault.
    const Case cases[] = {
        {"empty file", ""},
        {"2.0 hash mismatch", xml_v2(kSpacedHex, wrong_hash)},
        {"2.0 data not hex", xml_v2("A1B2C3D4 XYZ", kHash)},
        {"2.0 odd digit count", xml_v2("A1B2C3D", "")},
        {"1.0 data not Base64", xml_v1("%%%not base64%%%")},
        {"1.0 data empty", xml_v1("")},
        {"no Key/Data", no_data},
        {"unknown version", "<KeyFile><Meta><Version>3.0</Version></Meta><Key><Data>AAAA</Data></Key></KeyFile>"},
        {"no version", "<KeyFile><Key><Data>AAAA</Data></Key></KeyFile>"},
    };
    for (const auto& c : cases) {
        CompositeKey key;
        auto r = key.set_key_file(bytes_of(c.file));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().code, Errc::BadKeyFile) << c.name;
        EXPECT_NE(r.error().detail.find("key file"), std::string::npos) << c.name << ": " << r.error().detail;
        // A refused file must leave no component behind, or a caller could go on with a key that
        // is partly set.
        EXPECT_TRUE(key.empty()) << c.name;
    }
}

// Read in pieces, a key file gives the key component of the whole file: small files by every
// rule, files past the parse limit by SHA-256 of all their bytes, an XML one among them.
TEST(CompositeKey, KeyFileReadInPiecesGivesTheSameKey) {
    // White space after the root element is still valid XML, so only the size keeps this file from
    // being parsed. The padding alone equals the limit, which puts the whole past it.
    const std::string big_xml = xml_v2(kSpacedHex, kHash) + std::string(kKeyFileParseLimit, ' ');
    Bytes patterned(kKeyFileParseLimit + 1);
    // The product repeats every 256 bytes; the added i >> 12 shifts it by one in each 4096-byte
    // block. Byte 0 is 0 and byte 4096 is 1, so blocks that are swapped or repeated change the
    // hash.
    for (std::size_t i = 0; i < patterned.size(); ++i) patterned[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"XML version 2.0", bytes_of(xml_v2(kSpacedHex, kHash))},
        {"32 raw bytes", kKey},
        {"64 hex digits", bytes_of(hex(kKey))},
        {"other small file", bytes_of(std::string(100, 'q'))},
        {"exactly the limit", Bytes(patterned.begin(), patterned.end() - 1)},
        {"one byte past the limit", patterned},
        {"XML past the limit", bytes_of(big_xml)},
    };
    for (const auto& c : cases) {
        CompositeKey whole;
        ASSERT_TRUE(whole.set_key_file(c.file)) << c.name;
        // Seven divides neither 32 nor 64, so even the smallest files end in a short piece; the
        // last size passes the file in one call.
        for (const std::size_t piece : {std::size_t{7}, std::size_t{65536}, c.file.size()}) {
            KeyFileReader reader;
            // The length is cut at the end of the file, since subspan must not reach past it: 32
            // bytes in sevens give four full pieces and one of 4.
            for (std::size_t at = 0; at < c.file.size(); at += piece)
                reader.update(std::span(c.file).subspan(at, std::min(piece, c.file.size() - at)));
            // What finish() returns is itself given to set_key_file, so it has to lead to the same
            // component as the file and stay within the parse limit, however long the file was.
            const SecretBytes stands_for = reader.finish();
            EXPECT_LE(stands_for.size(), kKeyFileParseLimit) << c.name;
            CompositeKey pieces;
            ASSERT_TRUE(pieces.set_key_file(stands_for)) << c.name;
            EXPECT_EQ(pieces.raw(), whole.raw()) << c.name << ", pieces of " << piece;
        }
    }
    // Past the limit the component is the SHA-256 of the file, as for any other hashed file.
    CompositeKey hashed;
    ASSERT_TRUE(hashed.set_key_file(bytes_of(big_xml)));
    CompositeKey by_hash;
    // The hash is 32 bytes long and so is used unchanged as the component, which makes it equal to
    // hashing the large file. Had the XML been parsed, the component would be kKey and the two
    // would differ.
    ASSERT_TRUE(by_hash.set_key_file(sha256(bytes_of(big_xml))));
    EXPECT_EQ(hashed.raw(), by_hash.raw());
}

}  // namespace
}  // namespace kdbx
