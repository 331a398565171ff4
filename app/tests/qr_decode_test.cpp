#include "app/qr_decode.h"

#include "core/errors.h"
#include "tests/support/temp_dir.h"

#include <botan/base64.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace app {
namespace {
namespace fs = std::filesystem;

// Pictures made at test time by qrencode and ImageMagick.
class QrPictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!fs::exists("/usr/bin/qrencode") || !fs::exists("/usr/bin/convert")) return;
        tmp_.emplace();
        dir_ = tmp_->path;
        const std::string d = dir_.string();
        const std::string script =
            "cd '" + d + "' && "
            "qrencode -s 6 -o a.png 'otpauth://totp/A:alice?secret=JBSWY3DPEHPK3PXP&issuer=A' && "
            "qrencode -s 6 -o b.png 'otpauth://totp/B:bob?secret=KRSXG5CTMVRXEZLU&issuer=B' && "
            "convert a.png b.png +append two.png && "
            "convert a.png -negate inverted.png && "
            "convert a.png bmp3:a.bmp && convert a.png a.gif && "
            "convert -size 4000x1000 xc:white a.png -gravity center -composite wide.png && "
            "convert a.png -filter triangle -resize 600% -attenuate 0.4 +noise Gaussian -blur 0x1 -quality 80 photo.jpg && "
            "convert -size 300x300 xc:white none.png && printf 'hello' > text.txt";
        ok_ = std::system(script.c_str()) == 0;
    }
    static void TearDownTestSuite() { tmp_.reset(); }
    void SetUp() override {
        if (!ok_) GTEST_SKIP() << "qrencode or ImageMagick missing";
    }
    static std::string path(const char* name) { return (dir_ / name).string(); }
    static std::string base64_of(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return Botan::base64_encode(b);
    }
    static inline std::optional<test_support::TempDir> tmp_;
    static inline fs::path dir_;
    static inline bool ok_ = false;
};

const std::string kA = "otpauth://totp/A:alice?secret=JBSWY3DPEHPK3PXP&issuer=A";
const std::string kB = "otpauth://totp/B:bob?secret=KRSXG5CTMVRXEZLU&issuer=B";

TEST_F(QrPictures, FilesDecodeAsExpected) {
    const std::vector<std::string> one{kA};
    struct Case {
        const char* file;
        std::vector<std::string> texts;
    } cases[] = {
        {"a.png", one}, {"a.bmp", one}, {"inverted.png", one}, {"wide.png", one},
        {"photo.jpg", one}, {"none.png", {}},
    };
    for (const auto& c : cases) {
        auto r = qr_decode_file_body(path(c.file));
        ASSERT_TRUE(r) << c.file << ": " << r.error();
        EXPECT_EQ(*r, c.texts) << c.file;
    }
    auto two = qr_decode_file_body(path("two.png"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->size(), 2u);
    EXPECT_NE(std::find(two->begin(), two->end(), kB), two->end());

    for (const char* refused : {"a.gif", "text.txt"}) {
        auto r = qr_decode_file_body(path(refused));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "could not open the image (use PNG or JPEG)") << refused;
    }
    core::set_language_flag(true);
    EXPECT_EQ(qr_decode_file_body(path("a.gif")).error(), "não consegui abrir a imagem (usa PNG ou JPEG)");
    core::set_language_flag(false);
    EXPECT_FALSE(qr_decode_file_body(path("missing.png")));
}

TEST_F(QrPictures, DataUrls) {
    const std::string b64 = base64_of("a.png");
    const std::vector<std::string> one{kA};
    for (const std::string& data : {"data:image/png;base64," + b64, b64, "  " + b64 + "\n"}) {
        auto r = qr_decode_body(data);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, one);
    }
    std::string unpadded = b64;
    while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
    if (unpadded.size() % 4 == 0) unpadded.pop_back();  // make sure padding would be needed
    // Not Base64, or Base64 of no picture (nothing at all included).
    const std::pair<std::string, const char*> refused[] = {
        {unpadded, "invalid image"},
        {"data:image/png;base64,@@@@", "invalid image"},
        {"", "could not open the image (use PNG or JPEG)"},
        {"data:image/png;base64,", "could not open the image (use PNG or JPEG)"},
        {"data:image/png;base64, \n", "could not open the image (use PNG or JPEG)"},
        {"R0lGODlh", "could not open the image (use PNG or JPEG)"},  // "GIF89a"
    };
    for (const auto& [data, message] : refused) {
        auto r = qr_decode_body(data);
        ASSERT_FALSE(r) << data;
        EXPECT_EQ(r.error(), message) << data;
    }
}

TEST(QrFile, TooLargeIsRefusedWithoutReading) {
    const test_support::TempDir tmp;
    const fs::path big = tmp.path / "big.png";
    { std::ofstream(big) << ""; }
    fs::resize_file(big, 41943041);
    auto r = qr_decode_file_body(big.string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the image is too large");
    fs::resize_file(big, 41943040);  // exactly 40 MiB is read (and is no picture)
    EXPECT_EQ(qr_decode_file_body(big.string()).error(), "could not open the image (use PNG or JPEG)");
}

// A baseline JPEG whose scan names an AC Huffman table that the file never defines. The decoder
// once took that table from uninitialised memory: refused, garbage, or a read far outside its
// buffers, by what the heap held. An undefined table now reads as empty, the same every time:
// a blank picture without codes. The heap is filled with noise first, so leftovers would show.
TEST(QrImage, JpegWithUndefinedHuffmanTableDecodesTheSameEveryTime) {
    const std::vector<std::uint8_t> jpeg{
        0xFF, 0xD8,                                                              // start of image
        0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,  // 8 x 8, one component
        0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,  // DC table 0 only
        0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00,              // scan: DC 0, AC 0
        0x00, 0x00, 0x00, 0x00, 0xFF, 0xD9};
    std::uint32_t noise = 12345;
    for (int round = 0; round < 20; ++round) {
        {
            std::vector<std::uint32_t> junk(1 << 14);
            for (auto& word : junk) word = noise = noise * 1664525u + 1013904223u;
        }
        const auto r = decode_qr_image(jpeg);
        ASSERT_TRUE(r) << "round " << round << ": " << r.error();
        EXPECT_TRUE(r->empty());
    }
}

// A baseline JPEG whose DC Huffman table has 17 codes of 15 bits and `long_codes` of 16 bits.
// The decoder's tables hold 256 codes; it wrote any more past them and decoded the picture all
// the same. Such a table is damage: refused.
TEST(QrImage, JpegWithHuffmanTableOfMoreThan256CodesIsRefused) {
    const auto jpeg_with = [](std::uint8_t long_codes) {
        const std::size_t codes = 17u + long_codes;
        std::vector<std::uint8_t> jpeg{
            0xFF, 0xD8,                                                              // start of image
            0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00,  // 8 x 8, one component
            0xFF, 0xC4, static_cast<std::uint8_t>((19 + codes) >> 8), static_cast<std::uint8_t>(19 + codes),
            0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, long_codes};  // DC table 0
        jpeg.resize(jpeg.size() + codes);                                    // its symbols, all 0
        jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0x00, 0x14, 0x10, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,
                                 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00,  // scan: DC 0, AC 0
                                 0x00, 0x00, 0x00, 0x00, 0xFF, 0xD9});
        return jpeg;
    };
    EXPECT_TRUE(decode_qr_image(jpeg_with(239)));  // 256 codes
    for (const std::uint8_t long_codes : {std::uint8_t{240}, std::uint8_t{255}}) {
        const auto r = decode_qr_image(jpeg_with(long_codes));
        ASSERT_FALSE(r) << int(long_codes);
        EXPECT_EQ(r.error(), "could not open the image (use PNG or JPEG)");
    }
}

}  // namespace
}  // namespace app
