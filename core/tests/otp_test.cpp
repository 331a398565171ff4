/*
 * Exercises one-time codes from the stored text to the digits, and the reading of scanned QR text
 * into accounts. Entries are built in memory, their settings are read from the "otp" field or the
 * TimeOtp attributes, and codes are computed for fixed times, so no result depends on the clock
 * except where just a code's length is checked. Export payloads are assembled byte by byte by
 * small writers, which lets the tests produce damaged ones too. Rebuilt and scanned URLs are fed
 * back through an entry to show that they give codes. Error texts and the group name follow a
 * global language flag, which tests that switch it must put back.
 */
#include "core/otp.h"

#include "core/base32.h"
#include "core/errors.h"
#include "kdbx/tree.h"

#include <botan/base64.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core {
namespace {

// Restores the flag when the test scope ends, including when a failed ASSERT returns early.
// Without it, later tests that expect English texts would fail for no reason of their own.
struct LanguageGuard {
    ~LanguageGuard() { set_language_flag(false); }
};

std::string b32(std::string_view raw) {
    return std::string(base32_encode(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size())).view());
}

kdbx::Entry entry_with(std::initializer_list<std::pair<std::string, std::string>> fields) {
    kdbx::Entry entry;
    for (const auto& [k, v] : fields) entry.set(k, v, false);
    return entry;
}

// The secrets are 20, 32 and 64 bytes long, the digest sizes of the three hashes. The SHA-1 one
// also serves as the expected secret in the tests below.
const std::string kSha1Secret = "12345678901234567890";
const std::string kSha256Secret = "12345678901234567890123456789012";
const std::string kSha512Secret = "1234567890123456789012345678901234567890123456789012345678901234";

TEST(Totp, Rfc6238Vectors) {
    struct Case {
        std::uint64_t time;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    };
    // 1111111109 and 1111111111 are two seconds apart but lie in steps 37037036 and 37037037, so
    // their codes differ. The last time exceeds 32 bits and would give a wrong code if it were
    // narrowed.
    const Case cases[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    // Each row ties a secret to the column of Case that holds its codes, through a pointer to
    // member. The lower-case sha256 shows that the URL's algorithm name is read without regard to
    // case.
    const struct {
        const std::string& secret;
        const char* algorithm;
        const char* Case::*code;
    } algorithms[] = {
        {kSha1Secret, "SHA1", &Case::sha1},
        {kSha256Secret, "sha256", &Case::sha256},
        {kSha512Secret, "SHA512", &Case::sha512},
    };
    for (const auto& alg : algorithms) {
        // Through the entry's "otp" field, as the program reads it.
        const kdbx::Entry entry = entry_with(
            {{"otp", fmt::format("otpauth://totp/RFC?secret={}&digits=8&algorithm={}", b32(alg.secret), alg.algorithm)}});
        for (const auto& c : cases) {
            const auto code = entry_code_at(entry, c.time);
            ASSERT_TRUE(code) << alg.algorithm << " " << c.time;
            EXPECT_EQ(code->code, c.*alg.code) << alg.algorithm << " " << c.time;
            // The URL names no period, so this is the default.
            EXPECT_EQ(code->period, 30u);
        }
    }
}

TEST(Totp, RemainingAndUnusableSettings) {
    OtpSettings settings;
    settings.secret = kdbx::SecureBytes(kSha1Secret.begin(), kSha1Secret.end());
    // The remaining time runs from the full period down to 1 and does not reach 0: 90 starts a new
    // step and has 30 seconds left, while 119 is its last second.
    EXPECT_EQ(otp_code_at(settings, 90)->remaining, 30u);
    EXPECT_EQ(otp_code_at(settings, 91)->remaining, 29u);
    EXPECT_EQ(otp_code_at(settings, 119)->remaining, 1u);
    EXPECT_EQ(otp_code_at(settings, 59)->code, "287082");  // 6 digits keep the last six

    // Ten digits is the upper limit: the truncated HMAC value has 31 bits, at most 2147483647, so
    // an eleventh digit could only be a zero.
    settings.digits = 10;
    EXPECT_EQ(otp_code_at(settings, 59)->code.size(), 10u);
    for (std::uint32_t digits : {0u, 11u, 4000000000u}) {
        settings.digits = digits;
        EXPECT_FALSE(otp_code_at(settings, 59)) << digits;
    }
    // The digits go back to a valid count so that the zero period is the sole cause of the
    // refusal.
    settings.digits = 6;
    settings.period = 0;
    EXPECT_FALSE(otp_code_at(settings, 59));

    // A period of 0 in an entry is no code rather than a division by zero.
    EXPECT_FALSE(entry_code_at(entry_with({{"otp", "otpauth://totp/x?secret=GEZDGNBV&period=0"}}), 59));
    EXPECT_FALSE(entry_code_at(entry_with({{"TimeOtp-Secret-Base32", "GEZDGNBV"}, {"TimeOtp-Period", "0"}}), 59));
}

TEST(Totp, EntrySettings) {
    const std::string secret = b32(kSha1Secret);
    // The defaults are the settings expected when the entry names none, so a row spells out just
    // what differs.
    struct Case {
        const char* what;
        kdbx::Entry entry;
        bool has;
        std::uint32_t digits = 6;
        std::uint64_t period = 30;
        OtpAlgorithm algorithm = OtpAlgorithm::Sha1;
        std::string label = {};
    };
    // A present "otp" field is used even when it is unreadable, with no fall back to TimeOtp. The
    // two sources treat bad values differently: in a URL an unknown algorithm or a non-numeric
    // period means no code, while a bad TimeOtp length or algorithm falls back to 6 digits or
    // SHA-1. TimeOtp algorithm names must match in case but may have outer blanks. The secret 18
    // fails because neither character is in the Base32 alphabet.
    const Case cases[] = {
        {"otp that is not a URL wins over TimeOtp",
         entry_with({{"otp", "not a url"}, {"TimeOtp-Secret-Base32", secret}}), false},
        {"no digits", entry_with({{"otp", "otpauth://totp/a?secret=" + secret}}), true, 6},
        {"digits=8", entry_with({{"otp", " otpauth://totp/a?secret=" + secret + "&digits=8\n"}}), true, 8},
        {"Digits=8 is not digits", entry_with({{"otp", "otpauth://totp/a?secret=" + secret + "&Digits=8"}}), true, 6},
        {"upper-case SECRET is read as it is scanned",
         entry_with({{"otp", "otpauth://totp/a?SECRET=" + secret + "&period=60"}}), true, 6, 60},
        {"unknown algorithm", entry_with({{"otp", "otpauth://totp/a?secret=" + secret + "&algorithm=MD5"}}), false},
        {"secret not Base32", entry_with({{"otp", "otpauth://totp/a?secret=18"}}), false},
        {"period not a number", entry_with({{"otp", "otpauth://totp/a?secret=" + secret + "&period=x"}}), false},
        {"other scheme", entry_with({{"otp", "https://example.com/?secret=" + secret}}), false},
        {"no secret at all", entry_with({{"Title", "x"}}), false},
        {"TimeOtp length not a number",
         entry_with({{"TimeOtp-Secret-Base32", secret}, {"TimeOtp-Length", "eight"}}), true, 6, 30,
         OtpAlgorithm::Sha1, "Quillmar"},
        {"TimeOtp +8 and period",
         entry_with({{"Title", "Mail & Co"}, {"TimeOtp-Secret-Base32", secret}, {"TimeOtp-Length", " +8 "},
                     {"TimeOtp-Period", "45"}}),
         true, 8, 45, OtpAlgorithm::Sha1, "Mail & Co"},
        {"TimeOtp hmac-sha-256 is SHA-1",
         entry_with({{"TimeOtp-Secret-Base32", secret}, {"TimeOtp-Algorithm", "hmac-sha-256"}}), true},
        {"TimeOtp SHA256 is SHA-1",
         entry_with({{"TimeOtp-Secret-Base32", secret}, {"TimeOtp-Algorithm", "SHA256"}}), true},
        {"TimeOtp HMAC-SHA-256",
         entry_with({{"TimeOtp-Secret-Base32", secret}, {"TimeOtp-Algorithm", "HMAC-SHA-256"}}), true, 6, 30,
         OtpAlgorithm::Sha256},
        {"TimeOtp HMAC-SHA-512",
         entry_with({{"TimeOtp-Secret-Base32", secret}, {"TimeOtp-Algorithm", " HMAC-SHA-512 "}}), true, 6, 30,
         OtpAlgorithm::Sha512},
        {"TimeOtp empty title", entry_with({{"Title", ""}, {"TimeOtp-Secret-Base32", secret}}), true, 6, 30,
         OtpAlgorithm::Sha1, ""},
    };
    for (const auto& c : cases) {
        const auto settings = entry_otp_url(c.entry);
        ASSERT_EQ(settings.has_value(), c.has) << c.what;
        if (!c.has) continue;
        EXPECT_EQ(settings->digits, c.digits) << c.what;
        EXPECT_EQ(settings->period, c.period) << c.what;
        EXPECT_EQ(settings->algorithm, c.algorithm) << c.what;
        // All accepted rows carry the same secret, whichever field it came from.
        EXPECT_EQ(std::string(settings->secret.begin(), settings->secret.end()), kSha1Secret) << c.what;
        // An empty label in a row leaves the label unchecked.
        if (c.label != "") {
            EXPECT_EQ(settings->label, c.label) << c.what;
        }
    }

    // An attribute value that is not Base32 gives no code, also when it reads like parameters.
    EXPECT_FALSE(entry_otp_url(entry_with({{"TimeOtp-Secret-Base32", secret + "&digits=8"}})));
    EXPECT_FALSE(entry_otp_url(entry_with({{"TimeOtp-Secret-Base32", secret + "#x"}})));
    const auto padded = entry_otp_url(entry_with({{"TimeOtp-Secret-Base32", "GEZDGNBV===="}}));
    ASSERT_TRUE(padded);
    // Eight Base32 characters of 5 bits make 40 bits, or 5 bytes. The surplus padding adds
    // nothing.
    EXPECT_EQ(padded->secret.size(), 5u);

    // Blanks inside the Base32 attribute are dropped.
    const auto grouped = entry_otp_url(entry_with({{"TimeOtp-Secret-Base32", "GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ"}}));
    ASSERT_TRUE(grouped);
    EXPECT_EQ(std::string(grouped->secret.begin(), grouped->secret.end()), kSha1Secret);
}

TEST(Totp, LabelEncoding) {
    EXPECT_EQ(percent_encode_label("Mail & Co"), "Mail%20%26%20Co");
    // The colon must be escaped inside a part of a label, because a bare one separates issuer from
    // name.
    EXPECT_EQ(percent_encode_label("a:b"), "a%3Ab");
    // Encoding works on UTF-8 bytes, so one accented letter becomes two escapes, while letters,
    // digits and - . _ ~ stay as they are.
    EXPECT_EQ(percent_encode_label("\xC3\xA9-._~Z9"), "%C3%A9-._~Z9");
}

// --- scanned text ---------------------------------------------------------------------------

std::string scan_error(std::string_view text) {
    // A scan that succeeds returns a marker text, so the caller's comparison fails and prints it.
    // The detail text is in the language set at the time of the call.
    auto scan = qr_text_to_otp_accounts(text);
    if (scan) return "(no error)";
    EXPECT_EQ(scan.error().kind, ErrorKind::Import);
    return scan.error().detail;
}

TEST(Scan, SingleAccounts) {
    struct Case {
        std::string text;
        std::string issuer;
        std::string name;
        bool supported = true;
    };
    // A non-blank issuer parameter beats the label's prefix, so Old:alice with issuer=New gives
    // New, whereas issuer=%20 leaves Old. The parameter name must be lower case for issuer but not
    // for secret. Counter-based accounts are still returned, marked as unsupported, so that the
    // caller can tell the user about them.
    const Case cases[] = {
        {" OTPAUTH://TOTP/Acme:alice?SECRET=JBFHX9CSUMMI2IFV", "Acme", "alice"},
        {"otpauth://totp/Old:alice?secret=JBSWY3DP&issuer=New", "New", "alice"},
        {"otpauth://totp/Old:alice?secret=JBSWY3DP&issuer=%20", "Old", "alice"},
        {"otpauth://totp/Old:alice?secret=JBSWY3DP&Issuer=New", "Old", "alice"},
        {"otpauth://totp/Bank%20One:bob+smith?secret=JBSWY3DP", "Bank One", "bob smith"},
        {"otpauth://totp/%20solo%20?secret=JBSWY3DP", "", "solo"},
        {"otpauth://hotp/Acme:alice?secret=JBSWY3DP&counter=3", "Acme", "alice", false},
    };
    for (const auto& c : cases) {
        auto scan = qr_text_to_otp_accounts(c.text);
        ASSERT_TRUE(scan) << c.text << ": " << scan.error().detail;
        ASSERT_EQ(scan->accounts.size(), 1u);
        const OtpAccount& a = scan->accounts[0];
        EXPECT_EQ(a.issuer, c.issuer) << c.text;
        EXPECT_EQ(a.name, c.name) << c.text;
        EXPECT_EQ(a.supported, c.supported) << c.text;
        // The account keeps the scanned URL as it was, apart from outer blanks. The first row
        // starts with a blank, which the substr removes from the expected text.
        EXPECT_EQ(a.url.view(), std::string_view(c.text).substr(c.text.front() == ' ' ? 1 : 0));
        EXPECT_FALSE(scan->batch);
    }
    // The scanned URL, stored as an entry's "otp" field, gives codes.
    const auto scan = qr_text_to_otp_accounts(cases[0].text);
    // The first row is used because its scheme, type and SECRET are in upper case, so reading a
    // stored entry must tolerate that as well.
    EXPECT_TRUE(entry_code_at(entry_with({{"otp", std::string(scan->accounts[0].url.view())}}), 59));
}

TEST(Scan, SingleAccountErrors) {
    LanguageGuard guard;
    EXPECT_EQ(scan_error(""), "this QR code is not for two-factor authentication");
    EXPECT_EQ(scan_error("https://example.com/?secret=A"), "this QR code is not for two-factor authentication");
    EXPECT_EQ(scan_error("otpauth://totp/Acme:alice?issuer=Acme"), "the 2FA QR code has no secret key");
    // A secret that is blank after decoding counts as missing.
    EXPECT_EQ(scan_error("otpauth://totp/Acme:alice?secret=%20&issuer=Acme"), "the 2FA QR code has no secret key");
    EXPECT_EQ(scan_error("otpauth://"), "the QR code has an invalid 2FA address");
    set_language_flag(true);
    EXPECT_EQ(scan_error("otpauth://totp/x?secret="), "o QR code 2FA não tem chave secreta");
    EXPECT_EQ(scan_error("hello"), "este QR code não é de autenticação em 2 passos");
}

// A tiny protocol-buffer writer for export payloads.
std::string varint(std::uint64_t v) {
    std::string out;
    // Seven bits go out per byte, lowest group first, with the top bit set while more follow. 300
    // becomes AC 02: its low seven bits are 2C, plus 80 for the byte to come, then 02. The body
    // runs once even for 0, which needs one zero byte.
    do {
        std::uint8_t b = v & 0x7F;
        v >>= 7;
        if (v) b |= 0x80;
        out += static_cast<char>(b);
    } while (v);
    return out;
}
// A tag is the field number shifted left by 3 plus the wire type, which is 0 here. Field 3
// therefore starts with 0x18, the byte that the failure cases below write by hand.
std::string pb_varint(int field, std::uint64_t v) { return varint(static_cast<std::uint64_t>(field) << 3) + varint(v); }
// Wire type 2 puts a length before the bytes. Nested messages use it too, so field 1 starts with
// 0x0A.
std::string pb_bytes(int field, std::string_view bytes) {
    return varint((static_cast<std::uint64_t>(field) << 3) | 2) + varint(bytes.size()) + std::string(bytes);
}

// The numbers are the export's own codes. The defaults stand for SHA-1, 6 digits and a time-based
// account, while algorithm 2 is SHA-256, digits 2 means 8 digits and type 1 is counter-based.
struct ExportAccount {
    std::string secret;
    std::string name;
    std::string issuer;
    int algorithm = 1;
    int digits = 1;
    int type = 2;
};

std::string account_message(const ExportAccount& a) {
    std::string m = pb_bytes(1, a.secret);
    // Empty names and issuers are left out altogether, so the reader meets a missing field and not
    // an empty one.
    if (!a.name.empty()) m += pb_bytes(2, a.name);
    if (!a.issuer.empty()) m += pb_bytes(3, a.issuer);
    return m + pb_varint(4, static_cast<std::uint64_t>(a.algorithm)) + pb_varint(5, static_cast<std::uint64_t>(a.digits)) +
           pb_varint(6, static_cast<std::uint64_t>(a.type));
}

std::string migration_url(const std::string& payload, bool percent_encode = true) {
    std::string b64 = Botan::base64_encode(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    if (!percent_encode) return "otpauth-migration://offline?data=" + b64;
    std::string encoded;
    // These three Base64 characters have a meaning of their own in a query. A bare + in particular
    // is read as a blank, which a later test uses by turning this encoding off.
    for (char c : b64) {
        if (c == '+') encoded += "%2B";
        else if (c == '/') encoded += "%2F";
        else if (c == '=') encoded += "%3D";
        else encoded += c;
    }
    return "otpauth-migration://offline?data=" + encoded;
}

TEST(Scan, MigrationExportInSeveralParts) {
    const ExportAccount acme{kSha1Secret, "alice@example.com", "Acme", 1, 1, 2};
    const ExportAccount bank{kSha256Secret, "Bank One:bob", "", 2, 2, 2};
    const ExportAccount counter{"counter-secret", "carol", "Old Bank", 1, 1, 1};
    // Algorithm 4 and the zeros for digits and type are not among the codes used elsewhere here.
    // The account is still supported and comes out as SHA-1 with 6 digits.
    const ExportAccount odd{kSha512Secret, "dave", "Odd", 4, 0, 0};
    // Field 3 is the batch size, field 4 the index counted from 0 and field 5 the batch id. The
    // second part leaves out field 2 and is accepted all the same.
    const std::string part1 = pb_bytes(1, account_message(acme)) + pb_bytes(1, account_message(bank)) + pb_varint(2, 1) +
                              pb_varint(3, 2) + pb_varint(4, 0) + pb_varint(5, 77);
    const std::string part2 = pb_bytes(1, account_message(counter)) + pb_bytes(1, account_message(odd)) +
                              pb_varint(3, 2) + pb_varint(4, 1) + pb_varint(5, 77);

    auto first = qr_text_to_otp_accounts(migration_url(part1));
    ASSERT_TRUE(first) << first.error().detail;
    ASSERT_EQ(first->accounts.size(), 2u);
    ASSERT_TRUE(first->batch);
    EXPECT_EQ(first->batch->index, 0);
    EXPECT_EQ(first->batch->size, 2);
    EXPECT_EQ(first->batch->id, 77);
    EXPECT_EQ(first->accounts[0].issuer, "Acme");
    EXPECT_EQ(first->accounts[0].name, "alice@example.com");
    // The @ in the name is escaped, but the colon between issuer and name stays bare, since it is
    // the separator.
    EXPECT_EQ(first->accounts[0].url.view(),
              "otpauth://totp/Acme:alice%40example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Acme"
              "&algorithm=SHA1&digits=6&period=30");
    // This account had no issuer of its own; it comes from "Bank One:bob", and the name loses that
    // prefix.
    EXPECT_EQ(first->accounts[1].issuer, "Bank One");
    EXPECT_EQ(first->accounts[1].name, "bob");
    EXPECT_TRUE(first->accounts[1].url.view().starts_with("otpauth://totp/Bank%20One:bob?secret="));
    EXPECT_TRUE(first->accounts[1].url.view().ends_with("&issuer=Bank%20One&algorithm=SHA256&digits=8&period=30"));

    auto second = qr_text_to_otp_accounts(migration_url(part2));
    ASSERT_TRUE(second) << second.error().detail;
    ASSERT_EQ(second->accounts.size(), 2u);
    EXPECT_EQ(second->batch->index, 1);
    EXPECT_EQ(second->batch->size, 2);
    EXPECT_FALSE(second->accounts[0].supported);
    EXPECT_TRUE(second->accounts[1].supported);
    EXPECT_TRUE(second->accounts[1].url.view().ends_with("&algorithm=SHA1&digits=6&period=30"));

    // The last part of the largest series there can be.
    auto last = qr_text_to_otp_accounts(migration_url(pb_bytes(1, account_message(acme)) + pb_varint(3, 0x7FFFFFFF) +
                                                      pb_varint(4, 0x7FFFFFFE)));
    ASSERT_TRUE(last) << last.error().detail;
    EXPECT_EQ(last->batch->index, 0x7FFFFFFE);
    EXPECT_EQ(last->batch->size, 0x7FFFFFFF);

    // The rebuilt URLs give the same codes as the raw secrets: the RFC vectors again.
    EXPECT_EQ(entry_code_at(entry_with({{"otp", std::string(first->accounts[0].url.view())}}), 59)->code, "287082");
    EXPECT_EQ(entry_code_at(entry_with({{"otp", std::string(first->accounts[1].url.view())}}), 59)->code, "46119246");
}

TEST(Scan, MigrationLabelsAndEncodings) {
    // An empty issuer falls back to the part of the name before ":"; either way the label is
    // issuer:name.
    for (const ExportAccount& a : {ExportAccount{"k", "Acme:alice", ""}, ExportAccount{"k", "alice", "Acme"}}) {
        auto scan = qr_text_to_otp_accounts(migration_url(pb_bytes(1, account_message(a))));
        ASSERT_TRUE(scan);
        EXPECT_EQ(scan->accounts[0].issuer, "Acme");
        EXPECT_EQ(scan->accounts[0].name, "alice");
        // The one-byte secret k is 01101011. Split into 01101 and 011 filled up to 01100, it gives
        // the Base32 text NM, without padding.
        EXPECT_TRUE(scan->accounts[0].url.view().starts_with("otpauth://totp/Acme:alice?secret=NM&issuer=Acme&"));
        EXPECT_FALSE(scan->batch);  // batch size 0 is no batch
    }

    // "+" in the Base64 text arrives as blanks after form decoding and still decodes.
    std::string payload;
    // The bytes FB EF BE encode as ++++ when they start on a three-byte boundary. The bytes before
    // them shift that start, so up to three paddings are tried until a + appears.
    for (std::size_t pad = 0; pad < 3; ++pad) {
        const std::string secret = std::string(pad, 'a') + "\xFB\xEF\xBE\xFB\xEF\xBE";
        payload = pb_bytes(1, account_message(ExportAccount{secret, "n", ""}));
        if (migration_url(payload, false).find('+') != std::string::npos) break;
    }
    // Without a + in the text, the scan below would prove nothing about blanks.
    ASSERT_NE(migration_url(payload, false).find('+'), std::string::npos);
    auto blanks = qr_text_to_otp_accounts(migration_url(payload, false));
    ASSERT_TRUE(blanks) << blanks.error().detail;
    EXPECT_EQ(blanks->accounts.size(), 1u);

    // Invalid UTF-8 in a name becomes U+FFFD.
    auto lossy = qr_text_to_otp_accounts(migration_url(pb_bytes(1, account_message(ExportAccount{"k", "a\xFF", ""}))));
    ASSERT_TRUE(lossy);
    EXPECT_EQ(lossy->accounts[0].name, "a\xEF\xBF\xBD");
}

TEST(Scan, MigrationFailures) {
    LanguageGuard guard;
    const std::string good = pb_bytes(1, account_message(ExportAccount{"k", "n", ""}));
    std::string unpadded;
    // Base64 ends in = unless the payload length is a multiple of 3, so growing the secret one
    // byte at a time soon gives a padded text. Its padding is then cut off to make the invalid
    // case.
    for (std::size_t length = 1; length < 4; ++length) {
        unpadded = migration_url(pb_bytes(1, account_message(ExportAccount{std::string(length, 'k'), "n", ""})), false);
        if (unpadded.back() == '=') break;
    }
    ASSERT_EQ(unpadded.back(), '=');
    while (unpadded.back() == '=') unpadded.pop_back();

    struct Case {
        std::string text;
        std::string message;
    };
    // Cut-off data and malformed data give different messages. 0x18 followed by ten bytes that all
    // ask for another is invalid, since a varint has at most ten, but 0x18 with nothing after it
    // is truncated. The size 2^32 + 2 would shrink to 2 in 32 bits and make index 1 look valid, so
    // the range must be checked before narrowing.
    const Case cases[] = {
        {"otpauth-migration://offline?payload=abc", "export QR code has no data"},
        {"otpauth-migration://offline?data=!!!!", "invalid export QR code"},
        {unpadded, "invalid export QR code"},
        {migration_url(pb_varint(3, 1)), "the export QR code has no accounts"},
        {migration_url(pb_bytes(1, pb_bytes(2, "nameless"))), "account without a secret key in the export"},
        {migration_url(good + "\x18" + std::string(9, '\xFF') + "\x81"), "invalid export"},
        {migration_url(good + "\x0A\x05" "abc"), "truncated export"},
        {migration_url(good + "\x18"), "truncated export"},
        {migration_url(good + "\x19" "1234"), "truncated export"},
        {migration_url(good + "\x1B"), "invalid export"},  // wire type 3
        {migration_url(pb_bytes(1, account_message(ExportAccount{"k", "n", ""}) + "\x0A\x09" "x")), "truncated export"},
        // Batch size and index: negative (ten-byte varints), beyond int32, the index past the size.
        {migration_url(good + pb_varint(3, ~std::uint64_t{0}) + pb_varint(4, 0)), "invalid export QR code"},
        {migration_url(good + pb_varint(3, 3) + pb_varint(4, ~std::uint64_t{0})), "invalid export QR code"},
        {migration_url(good + pb_varint(3, 1ull << 31) + pb_varint(4, 0)), "invalid export QR code"},
        {migration_url(good + pb_varint(3, (1ull << 32) + 2) + pb_varint(4, 1)), "invalid export QR code"},
        {migration_url(good + pb_varint(3, 0x7FFFFFFF) + pb_varint(4, 0x7FFFFFFF)), "invalid export QR code"},
        {migration_url(good + pb_varint(3, 2) + pb_varint(4, 2)), "invalid export QR code"},
    };
    for (const auto& c : cases) EXPECT_EQ(scan_error(c.text), c.message) << c.text;

    // A fault after good accounts still fails the whole scan; unknown fields are read over.
    EXPECT_EQ(scan_error(migration_url(good + good + "\x0E")), "invalid export");
    // Skipping must consume the right number of bytes: 0x11 takes eight and 0x15 takes four. Field
    // 3 arrives here as bytes, so it is passed over and does not set a batch size.
    auto skipping = qr_text_to_otp_accounts(migration_url(good + pb_varint(9, 5) + "\x11" "12345678" "\x15" "1234" +
                                                          pb_bytes(3, "size with the wrong wire type")));
    ASSERT_TRUE(skipping) << skipping.error().detail;
    EXPECT_FALSE(skipping->batch);

    set_language_flag(true);
    EXPECT_EQ(scan_error(migration_url(good + "\x18")), "exportação truncada");
    EXPECT_EQ(scan_error("otpauth-migration://offline?x=1"), "QR de exportação sem dados");
}

TEST(Secrets, SameSecret) {
    // Secrets are compared after blanks and padding are dropped and letters are raised to upper
    // case. The name of the parameter and the rest of the URL play no part.
    EXPECT_TRUE(otp_same_secret("otpauth://totp/a?secret=jbsw%20y3dp%20ehpk%203pxp",
                                "otpauth://totp/b?SECRET=JBFHX9CSUMMI2IFV%3D%3D%3D%3D&issuer=x"));
    // A URL without a secret matches nothing, even if another parameter holds the same text.
    EXPECT_FALSE(otp_same_secret("otpauth://totp/a?secret=JBSWY3DP", "otpauth://totp/a?issuer=JBSWY3DP"));
    EXPECT_FALSE(otp_same_secret("otpauth://totp/a?secret=JBSWY3DP", "otpauth://totp/a?secret=JBSWY3DQ"));
    EXPECT_EQ(otp_secret_key("otpauth://totp/a?x=1&Secret=ab%3Dc")->view(), "ABC");
    EXPECT_FALSE(otp_secret_key("not a url"));
}

TEST(LabelSplit, Rules) {
    struct Case {
        std::string label;
        std::optional<std::string> issuer;
        std::string want_issuer, want_name;
    };
    // The label is split at its first colon, so "Acme:alice:x" keeps alice:x as the name, and both
    // halves are trimmed. A given issuer replaces the prefix unless it is blank.
    const Case cases[] = {
        {" Acme : alice ", std::nullopt, "Acme", "alice"},
        {"Acme:alice:x", std::nullopt, "Acme", "alice:x"},
        {"alice", std::nullopt, "", "alice"},
        {"Acme:alice", std::string(" "), "Acme", "alice"},
        {"Acme:alice", std::string(" New "), "New", "alice"},
    };
    for (const auto& c : cases) {
        // The view refers to the string in the table row, which outlives the call.
        const auto split = otpauth_label_split(c.label, c.issuer ? std::optional<std::string_view>(*c.issuer) : std::nullopt);
        EXPECT_EQ(split.issuer, c.want_issuer) << c.label;
        EXPECT_EQ(split.name, c.want_name) << c.label;
    }
}

TEST(TwoFactorVault, GroupEntriesAndUpdates) {
    LanguageGuard guard;
    Vault vault{kdbx::Database::fresh({}), std::nullopt, {}};
    auto group = twofa_group_ensure(vault);
    ASSERT_TRUE(group);
    EXPECT_EQ(kdbx::find_group(vault.db.root, *group)->name, "Authenticator");
    EXPECT_EQ(*twofa_group_ensure(vault), *group);  // found again, not made twice

    Vault pt{kdbx::Database::fresh({}), std::nullopt, {}};
    set_language_flag(true);
    EXPECT_EQ(kdbx::find_group(pt.db.root, *twofa_group_ensure(pt))->name, "Autenticador");
    // The language decides the name when the group is created, not when it is looked up. In
    // English the Portuguese group is still found, so switching languages does not leave a vault
    // with two groups.
    set_language_flag(false);
    EXPECT_EQ(kdbx::find_group(pt.db.root, *twofa_group_ensure(pt))->name, "Autenticador");
    EXPECT_EQ(pt.db.root.groups.size(), 1u);

    OtpAccount account{"Acme", "alice", "otpauth://totp/Acme:alice?secret=JBSWY3DP", true};
    auto id = twofa_entry_add(vault, *group, account);
    ASSERT_TRUE(id);
    const kdbx::Entry* entry = kdbx::find_entry(vault.db.root, *id);
    EXPECT_EQ(entry->get("Title"), "Acme");
    EXPECT_EQ(entry->get("UserName"), "alice");
    EXPECT_EQ(entry->get("otp"), account.url.view());
    // The URL contains the secret, so the field must be stored as protected.
    EXPECT_TRUE(entry->field("otp")->protect);
    EXPECT_EQ(entry->get("Password"), "");

    OtpAccount nameless{"", "bob", "otpauth://totp/bob?secret=JBSWY3DP", true};
    // With no issuer, the account name serves as the title.
    EXPECT_EQ(kdbx::find_entry(vault.db.root, *twofa_entry_add(vault, *group, nameless))->get("Title"), "bob");

    OtpAccount replacement{"Acme", "alice", "otpauth://totp/Acme:alice?secret=GEZDGNBV", true};
    ASSERT_TRUE(entry_update_call(vault, *id, replacement));
    // The entry is looked up again because the add above may have moved the group's entries, which
    // would leave the old pointer dangling.
    entry = kdbx::find_entry(vault.db.root, *id);
    EXPECT_EQ(entry->get("otp"), replacement.url.view());
    ASSERT_EQ(entry->history.size(), 1u);
    // An update first keeps the old state in the history, so the replaced secret can still be
    // recovered.
    EXPECT_EQ(entry->history[0].get("otp"), account.url.view());

    auto missing = entry_update_call(vault, kdbx::Uuid::random(), replacement);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::EntryNotFound);

    // The current code by identifier.
    const auto code = entry_code(vault, *id);
    // The result has two layers: the outer one fails when the entry does not exist, and the inner
    // one is empty when there is no code. Both must be checked before the code is read.
    ASSERT_TRUE(code && *code);
    // This code depends on the current time, so its length is all that can be compared.
    EXPECT_EQ((*code)->code.size(), 6u);
    EXPECT_EQ(entry_code(vault, kdbx::Uuid::random()).error().kind, ErrorKind::EntryNotFound);
}

}  // namespace
}  // namespace core
