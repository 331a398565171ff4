// The framing from file bytes to the inner XML and back, with a stand-in document: every
// cipher, KDF and compression, KDBX 3.1 files, wrong keys, damaged and truncated files.
#include "kdbx/blocks.h"
#include "kdbx/bytes.h"
#include "kdbx/cipher.h"
#include "kdbx/frame.h"
#include "kdbx/gzip.h"
#include "kdbx/header.h"
#include "kdbx/kdf.h"
#include "kdbx/reader.h"
#include "kdbx/xml.h"
#include "test_util.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>

namespace kdbx {
namespace {

using test::bytes_of;

constexpr std::string_view kSecret = "correct horse battery staple";

CompositeKey password_key(std::string_view password) {
    CompositeKey key;
    key.set_password(bytes_of(password));
    return key;
}

// A stand-in document: fixed text and one protected value masked by the inner stream.
XmlWriter stand_in_document() {
    return [](InnerStream& stream, PageBuffer& xml) -> Result<void> {
        Bytes masked = bytes_of(kSecret);
        stream.apply(masked);
        for (const auto part : {as_bytes("<KeePassFile>"), std::span<const std::uint8_t>(masked), as_bytes("</KeePassFile>")})
            xml.append(part.data(), part.size());
        return {};
    };
}

// Unmasks the protected value again, as the XML reader would.
std::string protected_value(const Payload& p) {
    const auto xml = p.xml();
    constexpr std::size_t open = std::string_view("<KeePassFile>").size();
    if (xml.size() < open + kSecret.size()) return {};
    Bytes value(xml.begin() + open, xml.begin() + open + static_cast<std::ptrdiff_t>(kSecret.size()));
    make_inner_stream(p.inner, p.inner_key)->apply(value);
    return std::string(value.begin(), value.end());
}

KdfSettings cheap(KdfKind kind, std::uint32_t version = 0x13) {
    if (kind == KdfKind::AesKdf) return {KdfKind::AesKdf, 100, 0, 0, 0, 0};
    return {kind, 0, 64 * 1024, 2, 2, version};
}

FormatSettings small_format(Cipher cipher, KdfSettings kdf, Compression compression, InnerCipher inner) {
    FormatSettings f;
    f.cipher = cipher;
    f.kdf = kdf;
    f.compression = compression;
    f.inner = inner;
    return f;
}

std::vector<Binary> sample_binaries() {
    std::vector<Binary> out(3);
    out[0].data.assign(1000, 0xAA);
    out[0].protect = true;
    out[1].data = {};  // an empty attachment
    out[2].data.assign(70000, 0x42);
    return out;
}

TEST(Frame, RoundTripEveryCipherKdfAndCompression) {
    const Cipher ciphers[] = {Cipher::Aes256, Cipher::Twofish, Cipher::ChaCha20};
    const KdfSettings kdfs[] = {cheap(KdfKind::AesKdf), cheap(KdfKind::Argon2d), cheap(KdfKind::Argon2id),
                                cheap(KdfKind::Argon2id, 0x10)};
    const InnerCipher inners[] = {InnerCipher::ChaCha20, InnerCipher::Salsa20, InnerCipher::None};
    const auto binaries = sample_binaries();
    const CompositeKey key = password_key("pw");
    int n = 0;
    for (auto cipher : ciphers)
        for (const auto& kdf : kdfs)
            for (auto compression : {Compression::None, Compression::GZip}) {
                FormatSettings format = small_format(cipher, kdf, compression, inners[n++ % 3]);
                format.public_custom_data = {variant_u32("plugin", 7)};
                auto file = seal_payload(format, binaries, key, stand_in_document());
                ASSERT_TRUE(file) << file.error().detail;
                auto p = open_payload(*file, key);
                ASSERT_TRUE(p) << p.error().detail;
                const FormatSettings& got = p->format;
                SCOPED_TRACE(testing::Message() << "cipher " << int(cipher) << " kdf " << int(kdf.kind) << " v"
                                                << kdf.version << " gzip " << int(compression));
                EXPECT_EQ(got.major, 4);
                EXPECT_EQ(got.minor, 1);
                EXPECT_EQ(got.cipher, cipher);
                EXPECT_EQ(got.compression, compression);
                EXPECT_EQ(got.inner, format.inner);
                EXPECT_EQ(got.kdf.kind, kdf.kind);
                if (kdf.kind == KdfKind::AesKdf) {
                    EXPECT_EQ(got.kdf.rounds, kdf.rounds);
                } else {
                    EXPECT_EQ(got.kdf.memory, kdf.memory);
                    EXPECT_EQ(got.kdf.iterations, kdf.iterations);
                    EXPECT_EQ(got.kdf.parallelism, kdf.parallelism);
                    EXPECT_EQ(got.kdf.version, kdf.version);
                }
                ASSERT_EQ(got.public_custom_data.size(), 1u);
                EXPECT_EQ(got.public_custom_data[0].key, "plugin");
                ASSERT_EQ(p->binaries.size(), binaries.size());
                for (std::size_t i = 0; i < binaries.size(); ++i) {
                    EXPECT_EQ(p->binaries[i].data, binaries[i].data);
                    EXPECT_EQ(p->binaries[i].protect, binaries[i].protect);
                }
                EXPECT_EQ(protected_value(*p), kSecret);
            }
}

// `alter` changes the gzip member before it is framed.
Bytes write_kdbx3(const CompositeKey& key, Cipher cipher, Compression compression, std::string_view xml,
                  const std::function<void(SecureBytes&)>& alter = {});

// Hands out the file in pieces of the sizes given, in turn, as a descriptor may.
class PiecesStream final : public ByteStream {
public:
    PiecesStream(std::span<const std::uint8_t> data, std::vector<std::size_t> sizes)
        : data_(data), sizes_(std::move(sizes)) {}
    Result<std::size_t> read(std::span<std::uint8_t> out) override {
        const std::size_t n = std::min({out.size(), data_.size(), sizes_[turn_++ % sizes_.size()]});
        std::copy_n(data_.begin(), n, out.begin());
        data_ = data_.subspan(n);
        return n;
    }

private:
    std::span<const std::uint8_t> data_;
    std::vector<std::size_t> sizes_;
    std::size_t turn_ = 0;
};

// Files of several blocks and cipher buffers, read in pieces of every kind of size, give what
// the whole file gives: the header, block, cipher and inflate stages keep their place across
// any seam. The content is random in part, so that the compressed payload is not much smaller
// than the content (inflated releasing its input) and in part not (inflated in one pass).
TEST(Frame, FilesReadInAnyPiecesGiveTheSamePayload) {
    const CompositeKey key = password_key("pw");
    std::vector<Binary> binaries(2);
    std::uint32_t seed = 5;
    binaries[0].data.resize(std::size_t{3} << 20);
    for (auto& b : binaries[0].data) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    binaries[1].data.assign(std::size_t{2} << 20, 0x61);
    const std::vector<std::vector<std::size_t>> pieces = {{1}, {7, 4093, 1}, {(std::size_t{1} << 20) + 3}};
    auto same = [&](const Bytes& file, const std::string& what) {
        auto whole = open_payload(file, key);
        ASSERT_TRUE(whole) << what << ": " << whole.error().detail;
        for (const auto& sizes : pieces) {
            if (sizes[0] == 1 && file.size() > (std::size_t{1} << 20)) continue;  // byte by byte: small files only
            PiecesStream in(file, sizes);
            auto p = open_payload(in, key);
            ASSERT_TRUE(p) << what << ", pieces of " << sizes[0] << ": " << p.error().detail;
            EXPECT_TRUE(std::ranges::equal(p->xml(), whole->xml())) << what;
            ASSERT_EQ(p->binaries.size(), whole->binaries.size()) << what;
            for (std::size_t i = 0; i < p->binaries.size(); ++i)
                EXPECT_EQ(p->binaries[i].data, whole->binaries[i].data) << what << ", binary " << i;
        }
    };
    for (auto cipher : {Cipher::Aes256, Cipher::Twofish, Cipher::ChaCha20})
        for (auto compression : {Compression::None, Compression::GZip}) {
            const std::string what = fmt::format("cipher {} gzip {}", int(cipher), int(compression));
            auto big = seal_payload(small_format(cipher, cheap(KdfKind::AesKdf), compression, InnerCipher::ChaCha20),
                                    binaries, key, stand_in_document());
            ASSERT_TRUE(big) << big.error().detail;
            same(Bytes(big->begin(), big->end()), what);
            same(write_kdbx3(key, cipher, compression, "<KeePassFile>" + std::string(5000, 'x') + "</KeePassFile>"),
                 what + " 3.1");
        }
}

// The file's hash covers every byte, those after the payload's end too, read to the end.
TEST(Frame, FileInputHashesTheWholeFile) {
    const CompositeKey key = password_key("pw");
    auto sealed = seal_payload(small_format(Cipher::Aes256, cheap(KdfKind::AesKdf), Compression::GZip,
                                            InnerCipher::ChaCha20), sample_binaries(), key, stand_in_document());
    ASSERT_TRUE(sealed);
    Bytes file(sealed->begin(), sealed->end());
    file.insert(file.end(), 3000, 0x7E);
    FileInput in(file);
    ASSERT_TRUE(open_payload(in, key));
    auto digest = in.finish();
    ASSERT_TRUE(digest);
    const Bytes expected = sha256(file);
    EXPECT_TRUE(std::ranges::equal(*digest, expected));
}

// A failure of the output stops the write at once and is its answer, whether the document
// passes through the deflating threads or not.
TEST(Frame, AFailingOutputStopsTheWrite) {
    const CompositeKey key = password_key("pw");
    std::vector<Binary> binaries(1);
    binaries[0].data.resize(std::size_t{5} << 20);  // random: the file is as large, compressed or not
    std::uint32_t seed = 9;
    for (auto& b : binaries[0].data) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    for (auto compression : {Compression::None, Compression::GZip})
        for (const std::size_t fail_at : {std::size_t{0}, std::size_t{100}, std::size_t{2} << 20}) {
            std::size_t taken = 0, calls_after = 0;
            bool failed = false;
            const ByteSink out = [&](std::span<const std::uint8_t> piece) -> Result<void> {
                if (failed) ++calls_after;
                if (taken + piece.size() > fail_at) {
                    failed = true;
                    return std::unexpected(Error{Errc::Io, "disk full", 0, 0, std::make_error_code(std::errc::no_space_on_device), {}});
                }
                taken += piece.size();
                return {};
            };
            auto r = seal_payload_to(small_format(Cipher::Aes256, cheap(KdfKind::AesKdf), compression, InnerCipher::ChaCha20),
                                     binaries, key, stand_in_document(), out);
            ASSERT_FALSE(r) << int(compression) << " " << fail_at;
            EXPECT_EQ(r.error().code, Errc::Io);
            EXPECT_EQ(r.error().io, std::errc::no_space_on_device);
            EXPECT_EQ(calls_after, 0u) << int(compression) << " " << fail_at;
        }
}

TEST(Frame, EveryWriteHasFreshRandomValues) {
    const CompositeKey key = password_key("pw");
    const FormatSettings format = small_format(Cipher::ChaCha20, cheap(KdfKind::Argon2id), Compression::GZip,
                                               InnerCipher::ChaCha20);
    auto a = seal_payload(format, {}, key, stand_in_document());
    auto b = seal_payload(format, {}, key, stand_in_document());
    ASSERT_TRUE(a && b);
    auto ha = read_header(*a), hb = read_header(*b);
    ASSERT_TRUE(ha && hb);
    EXPECT_NE(ha->master_seed, hb->master_seed);
    EXPECT_NE(ha->encryption_iv, hb->encryption_iv);
    auto ka = kdf_from_dictionary(ha->kdf_parameters), kb = kdf_from_dictionary(hb->kdf_parameters);
    ASSERT_TRUE(ka && kb);
    EXPECT_NE(ka->seed, kb->seed);
    auto pa = open_payload(*a, key), pb = open_payload(*b, key);
    ASSERT_TRUE(pa && pb);
    EXPECT_NE(pa->inner_key, pb->inner_key);
    EXPECT_EQ(pa->inner_key.size(), 64u);
}

TEST(Frame, WrongAndEmptyKeys) {
    const FormatSettings format = small_format(Cipher::Aes256, cheap(KdfKind::AesKdf), Compression::GZip,
                                               InnerCipher::ChaCha20);
    auto file = seal_payload(format, {}, password_key("pw"), stand_in_document());
    ASSERT_TRUE(file);
    auto wrong = open_payload(*file, password_key("pW"));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, Errc::WrongKey);
    EXPECT_EQ(wrong.error().detail, "invalid credentials");

    CompositeKey with_key_file = password_key("pw");
    ASSERT_TRUE(with_key_file.set_key_file(bytes_of("some key file")));
    auto missing_key_file = open_payload(*file, with_key_file);
    ASSERT_FALSE(missing_key_file);
    EXPECT_EQ(missing_key_file.error().detail, "invalid credentials");

    auto empty = open_payload(*file, CompositeKey{});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().code, Errc::NoKey);
    EXPECT_NE(empty.error().detail.find("empty"), std::string::npos);
    auto empty_write = seal_payload(format, {}, CompositeKey{}, stand_in_document());
    ASSERT_FALSE(empty_write);
    EXPECT_EQ(empty_write.error().code, Errc::NoKey);
}

TEST(Frame, DamagedAndTruncatedFilesFailCleanly) {
    const CompositeKey key = password_key("pw");
    const FormatSettings format = small_format(Cipher::ChaCha20, {KdfKind::AesKdf, 1, 0, 0, 0, 0},
                                               Compression::GZip, InnerCipher::ChaCha20);
    auto sealed = seal_payload(format, {}, key, stand_in_document());
    ASSERT_TRUE(sealed);
    const Bytes file(sealed->begin(), sealed->end());
    const std::size_t header_size = read_header(file)->size;
    const std::size_t hmac_end = header_size + 64;

    for (std::size_t i = 0; i < file.size(); ++i) {
        Bytes bad = file;
        bad[i] ^= 0x01;
        auto r = open_payload(bad, key);
        ASSERT_FALSE(r) << "byte " << i;
        // The version's upper bytes give versions that are not read; the stored header HMAC is
        // what a wrong key also breaks; everything else is damage.
        Errc expected = Errc::Damaged;
        if (i < 8) expected = Errc::NotKdbx;
        if (i >= 9 && i < 12) expected = Errc::UnsupportedVersion;
        if (i >= header_size + 32 && i < hmac_end) expected = Errc::WrongKey;
        EXPECT_EQ(r.error().code, expected) << "byte " << i << ": " << r.error().detail;
    }
    for (std::size_t n = 0; n < file.size(); ++n) {
        auto r = open_payload(std::span(file).first(n), key);
        ASSERT_FALSE(r) << n << " bytes";
        EXPECT_EQ(r.error().code, n < 12 ? Errc::NotKdbx : Errc::Damaged) << n << " bytes: " << r.error().detail;
    }
}

// Settings within the limit on the slow stand-in machine are taken without measuring this one,
// so the stand-in must be slower than this machine for every kind of work it counts.
TEST(Frame, KdfBoundIsSlowerThanThisMachine) {
    const KdfSettings cases[] = {
        {KdfKind::AesKdf, 1000, 0, 0, 0, 0},
        {KdfKind::AesKdf, 124'000'000, 0, 0, 0, 0},
        {KdfKind::Argon2id, 0, 64 << 20, 3, 2, 0x13},
        {KdfKind::Argon2d, 0, 1 << 30, 10, 8, 0x13},
        {KdfKind::Argon2id, 0, 8192, 100000, 64, 0x13},
    };
    for (const auto& s : cases) EXPECT_GE(kdf_seconds_bound(s), kdf_seconds_estimate(s)) << s.rounds << " " << s.memory;
    EXPECT_LE(kdf_seconds_bound(cases[0]), static_cast<double>(kKdfTimeLimitSeconds));
    EXPECT_LE(kdf_seconds_bound(cases[2]), static_cast<double>(kKdfTimeLimitSeconds));
}

TEST(Frame, KdfSettingsThatCannotBeMet) {
    const CompositeKey key = password_key("pw");
    struct Case {
        KdfSettings kdf;
        Errc code;
        std::optional<KdfSetting> named = std::nullopt;
    };
    const Case cases[] = {
        {{KdfKind::Argon2id, 0, 1ull << 50, 1, 1, 0x13}, Errc::Resources, KdfSetting::Argon2Memory},  // 1 PiB
        {{KdfKind::Argon2d, 0, 1 << 20, 0, 1, 0x13}, Errc::Damaged},          // no iterations
        {{KdfKind::Argon2id, 0, 1 << 20, 1, 0, 0x13}, Errc::Damaged},         // no lanes
        // Years of work, refused before deriving.
        {{KdfKind::AesKdf, 1ull << 62, 0, 0, 0, 0}, Errc::KdfTooSlow, KdfSetting::AesRounds},
        {{KdfKind::Argon2id, 0, 8192, 4294967295u, 1, 0x13}, Errc::KdfTooSlow, KdfSetting::Argon2Iterations},
        {{KdfKind::Argon2d, 0, 1ull << 30, 4294967295u, 1, 0x10}, Errc::KdfTooSlow, KdfSetting::Argon2Iterations},
    };
    for (const auto& c : cases) {
        // The writer refuses them too (as a write failure).
        auto refused = seal_payload(small_format(Cipher::Aes256, c.kdf, Compression::None, InnerCipher::None), {},
                                    key, stand_in_document());
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().code, Errc::WrongKey);

        // A hostile file: a good file whose KDF parameters are replaced (with a fixed-up hash).
        auto good = seal_payload(small_format(Cipher::Aes256, cheap(KdfKind::Argon2id), Compression::None,
                                              InnerCipher::None),
                                 {}, key, stand_in_document());
        ASSERT_TRUE(good);
        auto h = read_header(*good);
        ASSERT_TRUE(h);
        KdfParameters p;
        p.settings = c.kdf;
        p.seed.assign(32, 1);
        h->kdf_parameters = kdf_to_dictionary(p);
        Bytes hostile = write_header4(*h);
        put_bytes(hostile, sha256(hostile));
        hostile.insert(hostile.end(), good->begin() + static_cast<std::ptrdiff_t>(h->size + 32), good->end());
        auto r = open_payload(hostile, key);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, c.code) << r.error().detail;
        ASSERT_EQ(r.error().kdf.has_value(), c.named.has_value()) << r.error().detail;
        if (c.named) {
            EXPECT_EQ(r.error().kdf->setting, *c.named);
            EXPECT_EQ(refused.error().kdf->setting, *c.named);
        }
    }
}

// Settings that people choose, up to strong desktop ones, are not refused.
TEST(Frame, KdfTimeEstimateKeepsRealSettings) {
    const KdfSettings real[] = {
        {KdfKind::AesKdf, 60000, 0, 0, 0, 0},                   // KeePass's old default
        {KdfKind::AesKdf, 100'000'000, 0, 0, 0, 0},             // a few seconds
        {KdfKind::Argon2id, 0, 64ull << 20, 3, 2, 0x13},        // this program's own
        {KdfKind::Argon2d, 0, 1ull << 30, 10, 8, 0x13},         // a strong desktop setting
        {KdfKind::Argon2id, 0, 256ull << 20, 100, 4, 0x13},     // many iterations
    };
    for (const auto& kdf : real) {
        KdfParameters p;
        p.settings = kdf;
        p.seed.assign(32, 1);
        EXPECT_TRUE(make_kdf(p)) << int(kdf.kind);
    }
}

// A KDBX 3.1 file, framed the way 3.1 writers do: AES-KDF, stream start bytes, hashed blocks.
Bytes write_kdbx3(const CompositeKey& key, Cipher cipher, Compression compression, std::string_view xml,
                  const std::function<void(SecureBytes&)>& alter) {
    const Bytes master_seed(32, 0x11), transform_seed(32, 0x22), start(32, 0x33), stream_key(32, 0x44);
    const Bytes iv(cipher_iv_size(cipher), 0x55);
    const std::uint64_t rounds = 500;
    Bytes out;
    put_le(out, kSignature1);
    put_le(out, kSignature2);
    put_le(out, std::uint16_t{1});
    put_le(out, std::uint16_t{3});
    auto field = [&out](std::uint8_t id, std::span<const std::uint8_t> data) {
        out.push_back(id);
        put_le(out, static_cast<std::uint16_t>(data.size()));
        put_bytes(out, data);
    };
    Bytes u32, u64;
    field(2, cipher_uuid(cipher));
    put_le(u32, std::uint32_t{compression == Compression::GZip ? 1u : 0u});
    field(3, u32);
    field(4, master_seed);
    field(5, transform_seed);
    put_le(u64, rounds);
    field(6, u64);
    field(7, iv);
    field(8, stream_key);
    field(9, start);
    u32.clear();
    put_le(u32, std::uint32_t{2});
    field(10, u32);
    field(0, as_bytes("\r\n\r\n"));

    KdfParameters p;
    p.settings = {KdfKind::AesKdf, rounds, 0, 0, 0, 0};
    p.seed = transform_seed;
    auto transformed = (*make_kdf(p))->transform(key.raw());
    SecureBytes body = compression == Compression::GZip ? *gzip(as_bytes(xml)) : SecureBytes(xml.begin(), xml.end());
    if (alter) alter(body);
    SecureBytes plain(start.begin(), start.end());
    const SecureBytes blocks = write_hashed_blocks(body, 64);
    plain.insert(plain.end(), blocks.begin(), blocks.end());
    auto encrypted = encrypt_payload(cipher, payload_key(master_seed, *transformed), iv, plain);
    put_bytes(out, *encrypted);
    return out;
}

// A KDBX 3.1 header's transform rounds are checked the same way, before any round runs.
TEST(Frame, Kdbx3RoundsBeyondReachAreRefused) {
    const CompositeKey key = password_key("pw");
    Bytes file = write_kdbx3(key, Cipher::Aes256, Compression::None, "<KeePassFile/>");
    // The rounds field: after the signature (12 bytes) and the cipher, compression, master seed
    // and transform seed fields (19 + 7 + 35 + 35 bytes), its id and 16-bit size.
    const std::size_t at = 12 + 19 + 7 + 35 + 35 + 3;
    ASSERT_EQ(load_le<std::uint64_t>(std::span(file).subspan(at, 8)), 500u);
    for (std::size_t i = 0; i < 8; ++i) file[at + i] = static_cast<std::uint8_t>((1ull << 62) >> (8 * i));
    auto r = open_payload(file, key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, Errc::KdfTooSlow);
    ASSERT_TRUE(r.error().kdf);
    EXPECT_EQ(r.error().kdf->setting, KdfSetting::AesRounds);
    EXPECT_EQ(r.error().kdf->value, 1ull << 62);
    EXPECT_GT(r.error().kdf->seconds, 365ull * 24 * 3600);
}

// A whole KDBX 3.1 file whose entry refers to a number that is a pool index but no pool ID:
// the open fails as damaged instead of showing the other attachment.
TEST(Frame, Kdbx3FileWithAForeignAttachmentReference) {
    const CompositeKey key = password_key("pw");
    const auto doc = [](const char* ref) {
        return std::string(R"(<KeePassFile><Meta><Binaries><Binary ID="0">Zmlyc3Q=</Binary>)"
                           R"(<Binary ID="7">c2Vjb25k</Binary></Binaries></Meta><Root><Group><Entry>)"
                           R"(<Binary><Key>a.txt</Key><Value Ref=")") +
               ref + R"("/></Binary></Entry></Group></Root></KeePassFile>)";
    };
    auto good = read_database(write_kdbx3(key, Cipher::Aes256, Compression::GZip, doc("7")), key);
    ASSERT_TRUE(good) << good.error().detail;
    const auto& bytes = good->binaries.at(good->root.entries.at(0).binaries.at(0).ref).data;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second");
    auto foreign = read_database(write_kdbx3(key, Cipher::Aes256, Compression::GZip, doc("1")), key);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().code, Errc::Damaged);
    EXPECT_EQ(foreign.error().detail, "attachment reference 1 is not in Meta/Binaries");
}

TEST(Frame, Kdbx3Files) {
    const CompositeKey key = password_key("pw");
    const std::string xml = "<KeePassFile><Meta><Generator>test</Generator></Meta>" + std::string(300, ' ') +
                            "</KeePassFile>";
    for (auto cipher : {Cipher::Aes256, Cipher::Twofish, Cipher::ChaCha20})
        for (auto compression : {Compression::None, Compression::GZip}) {
            const Bytes file = write_kdbx3(key, cipher, compression, xml);
            auto p = open_payload(file, key);
            ASSERT_TRUE(p) << p.error().detail;
            EXPECT_EQ(std::string(p->xml().begin(), p->xml().end()), xml);
            EXPECT_EQ(p->format.major, 3);
            EXPECT_EQ(p->format.minor, 1);
            EXPECT_EQ(p->format.cipher, cipher);
            EXPECT_EQ(p->format.compression, compression);
            EXPECT_EQ(p->format.inner, InnerCipher::Salsa20);
            EXPECT_EQ(p->format.kdf.kind, KdfKind::AesKdf);
            EXPECT_EQ(p->format.kdf.rounds, 500u);
            EXPECT_EQ(p->inner_key, SecureBytes(32, 0x44));
            const std::size_t header_size = read_header(file)->size;
            EXPECT_EQ(p->header_hash, sha256(std::span(file).first(header_size)));

            // A wrong key fails on the padding (CBC) or the stream start bytes: both mean wrong
            // credentials to the caller.
            auto wrong = open_payload(file, password_key("nope"));
            ASSERT_FALSE(wrong);
            EXPECT_TRUE(wrong.error().code == Errc::WrongKey || wrong.error().code == Errc::Crypto);
            EXPECT_EQ(wrong.error().detail.find("key file"), std::string::npos);

            // A damaged byte inside the hashed blocks (well after the start bytes).
            Bytes bad = file;
            bad[header_size + 32 + 100] ^= 0x04;
            auto damaged = open_payload(bad, key);
            ASSERT_FALSE(damaged);
            EXPECT_EQ(damaged.error().code, Errc::Damaged) << damaged.error().detail;

            for (std::size_t cut : {header_size - 1, header_size, header_size + 40, file.size() - 16}) {
                auto r = open_payload(std::span(file).first(cut), key);
                ASSERT_FALSE(r) << cut;
                EXPECT_NE(r.error().code, Errc::WrongKey) << cut;
            }
        }
}

}  // namespace
}  // namespace kdbx

namespace kdbx {
namespace {

// The document of a KDBX 3.1 file read the way a small one is: its payload inflated whole,
// then the XML read.
Result<Database> read_whole(std::span<const std::uint8_t> file, const CompositeKey& key) {
    auto p = open_payload(file, key);
    if (!p) return std::unexpected(p.error());
    Database db;
    db.format = p->format;
    auto stream = make_inner_stream(p->inner, p->inner_key);
    XmlReadOptions options;
    options.major = 3;
    options.header_hash = p->header_hash;
    if (auto r = read_xml_in_place(p->xml_in_place(), *stream, options, db); !r) return std::unexpected(r.error());
    return db;
}

// A document large enough to be read while it is inflated reads as it does inflated whole:
// intact; with bytes after its gzip member whose last four state a size too small (inflated
// again the usual way and read again); with damaged compressed bytes (the inflate's error
// comes first, whatever the document read so far held); with a fault deep in the document (its
// error and offset).
TEST(Frame, LargeDocumentReadWhileItIsInflated) {
    const CompositeKey key = password_key("pw");
    std::string xml = "<KeePassFile><Meta><Generator>test</Generator></Meta><Root><Group><Name>G</Name>";
    for (int i = 0; i < 70000; ++i) {
        xml += fmt::format("<Entry><UUID>AAAAAAAAAAAAAAAAAA{:04}==</UUID><String><Key>Title</Key><Value>Entry {} &amp; "
                           "co\r\n</Value></String><String><Key>Password</Key><Value Protected=\"True\">c2VjcmV0{:04}"
                           "</Value></String></Entry>\n",
                           i % 10000, i, i % 10000);
    }
    xml += "</Group></Root></KeePassFile>";
    ASSERT_GT(xml.size(), InflateAhead::kMinContent);
    const auto expect_same = [&](const Bytes& file, bool readable) {
        auto streamed = read_database(file, key);
        EXPECT_EQ(streamed.has_value(), readable) << (streamed ? "" : streamed.error().detail);
        auto whole = read_whole(file, key);
        ASSERT_EQ(streamed.has_value(), whole.has_value()) << (streamed ? whole.error() : streamed.error()).detail;
        if (!whole) {
            EXPECT_EQ(streamed.error().detail, whole.error().detail);
            EXPECT_EQ(streamed.error().code, whole.error().code);
            return;
        }
        EXPECT_TRUE(streamed->root == whole->root);
        EXPECT_EQ(streamed->root.entries.size(), 70000u);
    };
    expect_same(write_kdbx3(key, Cipher::Aes256, Compression::GZip, xml), true);
    expect_same(write_kdbx3(key, Cipher::Aes256, Compression::GZip, xml,
                            [&](SecureBytes& body) {
                                put_le(body, std::uint32_t{0});
                                put_le(body, static_cast<std::uint32_t>(xml.size() - 1000));
                            }),
                true);
    const auto damaged = write_kdbx3(key, Cipher::Aes256, Compression::GZip, xml,
                                     [](SecureBytes& body) { body[body.size() * 3 / 4] ^= 0x5A; });
    auto r = read_database(damaged, key);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "gzip: the compressed data is damaged");
    expect_same(damaged, false);
    std::string faulty = xml;
    faulty.replace(faulty.find("</Value>", faulty.size() * 3 / 4), 8, "</Valeu>");
    const auto bad_xml = write_kdbx3(key, Cipher::Aes256, Compression::GZip, faulty);
    r = read_database(bad_xml, key);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().detail.find("an end tag does not match its start tag at offset"), std::string::npos)
        << r.error().detail;
    expect_same(bad_xml, false);
}

}  // namespace
}  // namespace kdbx

namespace kdbx {
namespace {

// A KDBX 4 content inflated ahead of its reader settles as the whole one does: whole as it
// came; longer than its trailer states (bytes after the member), inflated again with its inner
// header read again; damaged or with a wrong trailer, with the inflate's error.
TEST(Frame, ArrivingContentSettles) {
    Bytes content;
    const auto field = [&](std::uint8_t type, std::span<const std::uint8_t> data) {
        content.push_back(type);
        put_le(content, static_cast<std::uint32_t>(data.size()));
        put_bytes(content, data);
    };
    Bytes id;
    put_le(id, std::uint32_t{3});
    field(1, id);
    field(2, Bytes(64, 0x42));
    Bytes binary{0x01};
    binary.insert(binary.end(), 300000, 0x7A);
    field(3, binary);
    field(0, {});
    std::string xml;
    for (int i = 0; xml.size() < InflateAhead::kMinContent + 1000; ++i) xml += fmt::format("<Entry>{}</Entry>\n", i);
    put_bytes(content, as_bytes(xml));
    const auto arriving = [&](const std::function<void(SecureBytes&)>& alter) {
        SecureBytes packed = *gzip(content);
        alter(packed);
        PageBuffer compressed;
        compressed.append(packed.data(), packed.size());
        Payload p;
        p.inner_header = true;
        EXPECT_TRUE(InflateAhead::suits(compressed, kDefaultInflateLimit));
        p.arriving = InflateAhead::start(compressed);
        EXPECT_TRUE(p.arriving);
        return p;
    };

    Payload whole = arriving([](SecureBytes&) {});
    auto settled = settle_content(whole);
    ASSERT_TRUE(settled) << settled.error().detail;
    EXPECT_TRUE(*settled);
    EXPECT_FALSE(whole.arriving);
    EXPECT_TRUE(std::ranges::equal(whole.content.bytes(), content));

    Payload longer = arriving([&](SecureBytes& packed) {
        put_le(packed, std::uint32_t{0});
        put_le(packed, static_cast<std::uint32_t>(content.size() - 5000));
    });
    settled = settle_content(longer);
    ASSERT_TRUE(settled) << settled.error().detail;
    EXPECT_FALSE(*settled);
    EXPECT_EQ(longer.inner, InnerCipher::ChaCha20);
    EXPECT_EQ(longer.inner_key, SecureBytes(64, 0x42));
    ASSERT_EQ(longer.binaries.size(), 1u);
    EXPECT_EQ(longer.binaries[0].data, SecureBytes(300000, 0x7A));
    EXPECT_EQ(std::string(longer.xml().begin(), longer.xml().end()), xml);

    // Damage in the deflate stream, in the trailer's CRC-32, and a trailer stating one byte more
    // than the member holds (which still fits the room it gives).
    const std::function<void(SecureBytes&)> damages[] = {
        [](SecureBytes& packed) { packed[packed.size() / 2] ^= 0x21; },
        [](SecureBytes& packed) { packed[packed.size() - 8] ^= 0x01; },
        [](SecureBytes& packed) { ++packed[packed.size() - 4]; },
    };
    for (const auto& damage : damages) {
        Payload damaged = arriving(damage);
        settled = settle_content(damaged);
        ASSERT_FALSE(settled);
        EXPECT_EQ(settled.error().code, Errc::Damaged);
        EXPECT_EQ(settled.error().detail, "gzip: the compressed data is damaged");
    }
}

}  // namespace
}  // namespace kdbx
