// Known answers for the ciphers, KDFs and inner streams, one table per algorithm.
#include "kdbx/cipher.h"
#include "kdbx/inner_stream.h"
#include "kdbx/kdf.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kdbx {
namespace {

using test::hex;
using test::unhex;

TEST(AesKdf, KnownAnswers) {
    // Key 20..3f, seed 00..1f; expected values from an independent AES implementation.
    struct Case {
        std::uint64_t rounds;
        const char* expected;
    };
    // Zero rounds is a valid setting with an answer of its own, and the small counts would expose
    // a loop that runs once too often or too seldom.
    const Case cases[] = {
        {0, "72dbb7336c76780023f83da4c355f2eeea85733b13d3477697917790c1229084"},
        {1, "aec37a882b6113e1c172dd62bcba0cff15b5ff71bec097f5f06bba19154384d8"},
        {2, "e40d724d816c01638079de3f10629a47ab20d60ad3b273317eaa99fda23bb627"},
        {6000, "da86f7be13d8149c58bb5ebaf591bd8825c4b904d913d5daa2e25e3bdb2ab2a8"},
    };
    const Bytes key = unhex("202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f");
    for (const auto& c : cases) {
        KdfParameters p;
        p.settings.kind = KdfKind::AesKdf;
        p.settings.rounds = c.rounds;
        // The seed belongs to the parameters while the key is handed to transform; both are 32
        // bytes, so swapping them would go unnoticed but for the expected values.
        p.seed = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
        auto kdf = make_kdf(p);
        ASSERT_TRUE(kdf);
        auto out = (*kdf)->transform(key);
        ASSERT_TRUE(out);
        EXPECT_EQ(hex(*out), c.expected) << c.rounds << " rounds";
    }
}

TEST(Argon2, KnownAnswers) {
    // RFC 9106 section 5 (version 0x13) and the reference implementation's argon2d_v16 answer
    // (version 0x10): 32 KiB, 3 passes, 4 lanes, password 01*32, salt 02*16, secret 03*8,
    // associated data 04*12.
    struct Case {
        KdfKind kind;
        std::uint32_t version;
        const char* expected;
    };
    const Case cases[] = {
        {KdfKind::Argon2d, 0x13, "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
        {KdfKind::Argon2id, 0x13, "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
        {KdfKind::Argon2d, 0x10, "96a9d4e5a1734092c85e29f410a45914a5dd1f5cbf08b2670da68a0285abf32b"},
    };
    const Bytes password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
    for (const auto& c : cases) {
        KdfParameters p;
        // Memory is counted in bytes here, so the 32 KiB of the known answers is written 32 *
        // 1024, although Argon2 itself counts in KiB.
        p.settings = {c.kind, 0, 32 * 1024, 3, 4, c.version};
        p.seed = salt;
        // The secret and the associated data are hashed into Argon2's first block, so leaving out
        // either would change the whole output.
        p.secret = secret;
        p.associated = ad;
        auto kdf = make_kdf(p);
        ASSERT_TRUE(kdf);
        auto out = (*kdf)->transform(password);
        ASSERT_TRUE(out) << out.error().detail;
        EXPECT_EQ(hex(*out), c.expected) << "version " << c.version;
    }
}

TEST(Argon2, BotanAndLibargon2Agree) {
    struct Case {
        KdfKind kind;
        std::uint64_t memory;
        std::uint64_t iterations;
        std::uint32_t lanes;
    };
    // Argon2 rounds its 1 KiB blocks down to a multiple of four per lane. The last row has 1000
    // whole KiB and 4 lanes, so 992 blocks are used; 256 KiB with 3 lanes gives 252. Both
    // implementations must round alike to agree.
    const Case cases[] = {
        {KdfKind::Argon2id, 64 * 1024, 2, 1},
        {KdfKind::Argon2id, 1024 * 1024, 3, 2},
        {KdfKind::Argon2d, 256 * 1024, 1, 3},
        {KdfKind::Argon2d, 1000 * 1024 + 512, 2, 4},  // not a multiple of the lane segments
    };
    const Bytes password = test::bytes_of("password"), salt = test::bytes_of("somesalt");
    for (const auto& c : cases) {
        auto a = argon2_raw(Argon2Impl::Botan, c.kind, 0x13, password, salt, c.memory, c.iterations, c.lanes);
        auto b = argon2_raw(Argon2Impl::Libargon2, c.kind, 0x13, password, salt, c.memory, c.iterations, c.lanes);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a, *b) << c.memory << " bytes, " << c.lanes << " lanes";
    }
}

TEST(Argon2, ParametersThatCannotBeMet) {
    struct Case {
        std::uint64_t memory;
        std::uint64_t iterations;
        std::uint32_t lanes;
        std::uint32_t version;
        std::size_t salt;
        Errc code;
        const char* detail;
    };
    // Each row spoils one thing. 1 << 40 iterations do not fit Argon2's 32-bit count, and 1 << 30
    // lanes exceed its limit of 2^24 - 1. Four lanes need at least 8 KiB each, 32 KiB in all, so
    // 4096 bytes are too little. The largest 64-bit memory size would wrap to a small number if a
    // check added to it or rounded it up.
    const Case cases[] = {
        {1 << 20, 0, 1, 0x13, 32, Errc::Damaged, "iterations"},
        {1 << 20, 1ull << 40, 1, 0x13, 32, Errc::Damaged, "iterations"},
        {1 << 20, 1, 0, 0x13, 32, Errc::Damaged, "parallelism"},
        {1 << 20, 1, 1u << 30, 0x13, 32, Errc::Damaged, "parallelism"},
        {1 << 20, 1, 1, 0x14, 32, Errc::Damaged, "version"},
        {1 << 20, 1, 1, 0x13, 4, Errc::Damaged, "salt"},
        {4096, 1, 4, 0x13, 32, Errc::Damaged, "too little"},
        {1ull << 50, 1, 1, 0x13, 32, Errc::Resources, "memory"},       // more than any machine here
        {~std::uint64_t{0}, 1, 1, 0x10, 32, Errc::Resources, "memory"},
    };
    for (const auto& c : cases) {
        KdfParameters p;
        p.settings = {KdfKind::Argon2id, 0, c.memory, c.iterations, c.lanes, c.version};
        // Only the salt's length matters in this test; the byte value 7 is arbitrary.
        p.seed.assign(c.salt, 7);
        auto kdf = make_kdf(p);
        // The refusal comes from make_kdf, before any transform is started. Values that make no
        // sense are Damaged, while a valid amount of memory that is too large is Resources.
        ASSERT_FALSE(kdf) << c.detail;
        EXPECT_EQ(kdf.error().code, c.code) << kdf.error().detail;
        EXPECT_NE(kdf.error().detail.find(c.detail), std::string::npos) << kdf.error().detail;
    }
}

// Memory within what the machine has but that cannot be allocated (here: a data limit in a
// child process) is running out of memory for either implementation, not a crash.
TEST(Argon2, AllocationFailureIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer aborts on failed allocations";
#else
    // The 4 GiB asked for below must be plausible for the machine, so that the failure comes from
    // the limit set in the child.
    if (sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGESIZE) < (8l << 30)) GTEST_SKIP() << "needs 8 GiB of memory";
    for (auto impl : {Argon2Impl::Libargon2, Argon2Impl::Botan}) {
        // The limit is set in a child so that it cannot hamper the tests that follow, and so that
        // a crash ends the child alone.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // 1 GiB as both soft and hard limit. On Linux RLIMIT_DATA also counts private writable
            // mappings, so a 4 GiB block is refused even when malloc asks for it through mmap.
            const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
            if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(10);
            auto r = argon2_raw(impl, KdfKind::Argon2id, 0x13, Bytes(32, 1), Bytes(32, 2), 4ull << 30, 1, 1);
            // The exit status tells the parent what happened: 0 for the expected NoMemory, 10 when
            // the limit could not be set, 11 when the hash succeeded after all, 12 for another
            // error. _exit skips the exit handlers and stream buffers copied from the parent.
            _exit(r ? 11 : r.error().code == Errc::NoMemory ? 0 : 12);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // False when a signal ended the child, as an uncaught std::bad_alloc would through abort.
        ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "implementation " << int(impl);
    }
#endif
}

TEST(Ciphers, KnownAnswers) {
    // RFC 8439 A.1 #1 (counter 0) and 2.4.2 (counter 1: one zero block is encrypted first),
    // NIST SP 800-38A F.2.5 (first block), the Twofish paper's all-zero 256-bit key.
    const Bytes sunscreen = test::bytes_of(
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.");
    // ChaCha20 makes 64 bytes of key stream per counter value, so 64 zero bytes use up counter 0
    // and the text starts at counter 1, as in the RFC's example.
    Bytes zero_then_sunscreen(64, 0);
    zero_then_sunscreen.insert(zero_then_sunscreen.end(), sunscreen.begin(), sunscreen.end());
    struct Case {
        Cipher cipher;
        Bytes key;
        Bytes iv;
        Bytes plain;
        std::size_t skip;
        const char* expected;
    };
    const Case cases[] = {
        {Cipher::ChaCha20, Bytes(32, 0), Bytes(12, 0), Bytes(64, 0), 0,
         "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7da41597c5157488d7724e03fb8d84a376a43b8f415"
         "18a11cc387b669b2ee6586"},
        {Cipher::ChaCha20, unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"),
         unhex("000000000000004a00000000"), zero_then_sunscreen, 64,
         "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dabcd62b3571639d624e6"
         "5152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab77937365af90bbf74a35be6b40b"
         "8eedf2785e42874d"},
        {Cipher::Aes256, unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"),
         unhex("000102030405060708090a0b0c0d0e0f"), unhex("6bc1bee22e409f96e93d7e117393172a"), 0,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
        {Cipher::Twofish, Bytes(32, 0), Bytes(16, 0), Bytes(16, 0), 0, "57ff739d4dc92c1bd7fc01700cc8216f"},
    };
    for (const auto& c : cases) {
        auto enc = encrypt_payload(c.cipher, c.key, c.iv, c.plain);
        ASSERT_TRUE(enc);
        const std::string expected = c.expected;
        // Two hex digits stand for a byte, so a skip of 64 bytes starts at digit 128. Comparing
        // only as many digits as are expected leaves out the padding block that follows the 16
        // known bytes of the AES and Twofish rows.
        EXPECT_EQ(hex(*enc).substr(c.skip * 2, expected.size()), expected);
        auto dec = decrypt_payload(c.cipher, c.key, c.iv, *enc);
        ASSERT_TRUE(dec);
        // The round trip covers what the prefix comparison leaves out: the padding must be removed
        // again and the skipped first block restored.
        EXPECT_EQ(Bytes(dec->begin(), dec->end()), c.plain);
    }
}

// The encryptor hands on each whole block as it comes: fed in pieces of any size, above and
// below a block and across its buffer's size, it makes the whole-buffer ciphertext, and hands
// on no more than was given but for the padding at the end.
TEST(Ciphers, StreamedEncryptionMatchesWhole) {
    // 1 MiB and 4099 bytes is 3 more than a multiple of 16, so the block ciphers end on a partial
    // block that finish must pad.
    Bytes plain((std::size_t{1} << 20) + 4099);
    // The i / 251 term makes bytes 256 apart differ, so a piece that is lost, repeated or moved
    // shows in the ciphertext.
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const Bytes key(32, 3);
    for (const auto& [cipher, iv_size] : {std::pair(Cipher::Aes256, 16), std::pair(Cipher::Twofish, 16), std::pair(Cipher::ChaCha20, 12)}) {
        const Bytes iv(static_cast<std::size_t>(iv_size), 5);
        auto whole = encrypt_payload(cipher, key, iv, plain);
        ASSERT_TRUE(whole);
        // 15 and 17 lie on either side of the 16-byte block, so the block boundary shifts within
        // the pieces from call to call. 300001 leaves one byte over after its whole blocks.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{15}, std::size_t{17}, std::size_t{4096}, std::size_t{300001}}) {
            SecureBytes streamed;
            PayloadEncryptor enc(cipher, key, iv, [&](std::span<const std::uint8_t> c) -> Result<void> {
                streamed.insert(streamed.end(), c.begin(), c.end());
                return {};
            });
            for (std::size_t at = 0; at < plain.size(); at += piece) {
                const auto part = std::span(plain).subspan(at, std::min(piece, plain.size() - at));
                ASSERT_TRUE(enc.add(part));
                // An upper bound only: output may lag behind while a block is incomplete, but
                // padding must not appear before finish.
                EXPECT_LE(streamed.size(), at + part.size()) << piece;
            }
            ASSERT_TRUE(enc.finish());
            EXPECT_EQ(streamed, *whole) << static_cast<int>(cipher) << " " << piece;
        }
    }
}

TEST(Ciphers, DecryptionFailuresAreCrypto) {
    const Bytes key(32, 9), iv(16, 1);
    // The 40 bytes are padded to 48, so the copy made below with one byte less is no longer whole
    // blocks.
    auto enc = encrypt_payload(Cipher::Aes256, key, iv, Bytes(40, 'x'));
    ASSERT_TRUE(enc);
    Bytes wrong_key(32, 8);
    Bytes short_data(enc->begin(), enc->end() - 1);
    struct Case {
        Cipher cipher;
        Bytes key;
        Bytes iv;
        Bytes data;
    };
    // A wrong key is noticed only through the padding, which about one wrong key in 256 would pass
    // by chance. Key, IV and data are constants, so this row gives the same result on every run.
    const Case cases[] = {
        {Cipher::Aes256, wrong_key, iv, Bytes(enc->begin(), enc->end())},  // padding
        {Cipher::Aes256, key, iv, short_data},                             // block length
        {Cipher::Twofish, key, iv, {}},                                    // no block at all
        {Cipher::Aes256, key, Bytes(12, 0), Bytes(16, 0)},                 // IV size
        {Cipher::ChaCha20, Bytes(16, 0), Bytes(12, 0), Bytes(16, 0)},      // key size
    };
    for (const auto& c : cases) {
        auto r = decrypt_payload(c.cipher, c.key, c.iv, c.data);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().code, Errc::Crypto);
    }
}

TEST(InnerStream, KnownKeyStreams) {
    // Salsa20: key SHA-256(00..1f), nonce e830094b97205d2a. ChaCha20: key and nonce from
    // SHA-512(00..3f). Expected values from independent implementations.
    struct Case {
        InnerCipher cipher;
        Bytes key;
        const char* expected;
    };
    // key64 holds 00 to 3f and key32 its first half, 00 to 1f, which are the inputs the expected
    // values were made from.
    Bytes key32(32), key64(64);
    for (std::size_t i = 0; i < key64.size(); ++i) key64[i] = static_cast<std::uint8_t>(i);
    std::copy_n(key64.begin(), 32, key32.begin());
    const Case cases[] = {
        {InnerCipher::Salsa20, key32,
         "f9beb52962838a2c3c8227ceed909273277197ffafe66de4599f4ad62da69c1d1d257176ef84bf30437d0f072d1db132c70af1bf83"
         "6ccc081918a236194ca6aebe69c2e9e661f0915f19ca1e03913c74"},
        {InnerCipher::ChaCha20, key64,
         "8ce8bc610ac05ff2e3dd88b49a1404c2844f148037027476b83d58f5609adf65f8fa87d8b5f5287f6cfdbdb69adea2f942e4acf5a9"
         "ad9e860623477a73a24c4e3a3218fc0306b095a7e705df6cb03ffc"},
        {InnerCipher::None, key32, nullptr},
    };
    for (const auto& c : cases) {
        // Applied in uneven pieces, as protected values of different lengths are.
        auto stream = make_inner_stream(c.cipher, c.key);
        // Zeros combined with the key stream by XOR give the key stream itself. With no cipher the
        // data must stay as it was, hence the 160 zero digits for 80 bytes.
        Bytes data(80, 0);
        std::span<std::uint8_t> all(data);
        stream->apply(all.subspan(0, 7));
        // This piece covers bytes 7 to 66 and so crosses the 64-byte block boundary of both
        // ciphers. The stream must carry its position from one call to the next, or the last 13
        // bytes would come out wrong.
        stream->apply(all.subspan(7, 60));
        stream->apply(all.subspan(67));
        EXPECT_EQ(hex(data), c.expected ? std::string(c.expected) : std::string(160, '0'));
    }
}

}  // namespace
}  // namespace kdbx
