/*
 * Turns stored or scanned one-time-code secrets into codes, and scanned accounts into vault
 * entries. For an entry, entry_otp_url finds which of two storage layouts it uses, otpauth_read
 * checks the resulting otpauth URL into settings, and otp_code_at computes the code from those
 * settings and a time. For a scan, qr_text_to_otp_accounts picks the single-account reader or the
 * migration reader, which decodes a protocol-buffer payload and rewrites its accounts as otpauth
 * URLs. The twofa functions and entry_update_call then store such a URL in the vault. Nothing is
 * kept between calls.
 */
#include "core/otp.h"

#include "core/base32.h"
#include "core/entries.h"
#include "core/groups.h"
#include "core/unicode.h"
#include "core/url.h"
#include "kdbx/base64.h"
#include "kdbx/tree.h"

#include <botan/mac.h>
#include <fmt/format.h>

#include <chrono>

namespace core {
namespace {

// Overwrites the characters in place and leaves the length as it is, so it must come after the
// last use of the text.
void scrub(std::string& text) { Botan::secure_scrub_memory(text.data(), text.size()); }

CoreError import_error(const Text& detail) {
    return CoreError::with_detail(ErrorKind::Import, tr(detail));
}

// Optional leading "+", then decimal digits only, no overflow.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
    // Only one sign is taken: "+30" gives 30, while "+" alone is empty and "++5" fails the digit
    // test.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    T value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const T digit = static_cast<T>(c - '0');
        // Tested before multiplying, since an unsigned value would wrap unnoticed afterwards. For
        // 32 bits, 429496729 followed by 5 passes and gives 4294967295; followed by 6 the limit
        // drops to 429496728 and the text is refused.
        if (value > (std::numeric_limits<T>::max() - digit) / 10) return std::nullopt;
        value = static_cast<T>(value * 10 + digit);
    }
    return value;
}

// The first parameter named "secret", letter case of A to Z aside. Scanning, reading codes
// and comparing secrets all find the secret this one way.
const QueryParam* secret_param(const std::vector<QueryParam>& params) {
    for (const auto& p : params) {
        if (equals_ignore_ascii_case(p.name, "secret")) return &p;
    }
    return nullptr;
}

// Unlike secret_param, the name must match in letter case too. The pointer leads into `params`,
// which has to outlive it.
const QueryParam* param_named(const std::vector<QueryParam>& params, std::string_view name) {
    for (const auto& p : params) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

std::string_view without_leading_slashes(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    return path;
}

// The names are ones that otpauth_read accepts after lower-casing, because entry_otp_url writes
// them into a URL that goes straight back to that reader.
std::string_view algorithm_text(OtpAlgorithm algorithm) {
    switch (algorithm) {
        case OtpAlgorithm::Sha256: return "SHA256";
        case OtpAlgorithm::Sha512: return "SHA512";
        case OtpAlgorithm::Sha1: break;
    }
    return "SHA1";
}

// A reader of the protocol-buffer wire format, just what the migration payload needs.
enum class WireFault : std::uint8_t { Invalid, Truncated };

// One decoded field. `bytes` is a view into the buffer the reader was given, so that buffer must
// live as long as the field is used. For the fixed-width types 1 and 5 neither value is filled in.
struct WireField {
    std::uint64_t number = 0;
    std::uint32_t type = 0;
    std::uint64_t varint = 0;                   // type 0
    std::span<const std::uint8_t> bytes;        // type 2
};

// Walks a message forwards once, field by field. `pos_` never exceeds the data size, which keeps
// the subtraction `data_.size() - pos_` from wrapping. After an error the position may be in the
// middle of a field, so callers stop there.
class WireReader {
public:
    explicit WireReader(std::span<const std::uint8_t> data) : data_(data) {}
    bool done() const { return pos_ >= data_.size(); }

    std::expected<WireField, WireFault> next() {
        auto key = varint();
        if (!key) return std::unexpected(key.error());
        // The key packs the field number above three type bits: 0x0A is number 1, type 2, and 0x18
        // is number 3, type 0.
        WireField field;
        field.number = *key >> 3;
        field.type = static_cast<std::uint32_t>(*key & 7);
        switch (field.type) {
            case 0: {
                auto v = varint();
                if (!v) return std::unexpected(v.error());
                field.varint = *v;
                return field;
            }
            case 1:
            case 5: {
                // Fixed-width values are stepped over, not kept. They still have to be measured,
                // or the next key would be read from the middle of one.
                const std::size_t n = field.type == 1 ? 8 : 4;
                if (n > data_.size() - pos_) return std::unexpected(WireFault::Truncated);
                pos_ += n;
                return field;
            }
            case 2: {
                auto length = varint();
                if (!length) return std::unexpected(length.error());
                // Compared as 64-bit numbers against what is left, before the cast and without
                // adding to `pos_`, so a huge declared length cannot overflow into a small one.
                if (*length > data_.size() - pos_) return std::unexpected(WireFault::Truncated);
                field.bytes = data_.subspan(pos_, static_cast<std::size_t>(*length));
                pos_ += static_cast<std::size_t>(*length);
                return field;
            }
            default: return std::unexpected(WireFault::Invalid);
        }
    }

private:
    // Seven bits per byte, lowest group first, with the high bit meaning that more follow. AC 02
    // gives 0x2C + (2 << 7) = 300. Ten bytes are enough for 64 bits; a tenth byte that still asks
    // for more makes the number invalid, while running out of data makes it truncated.
    std::expected<std::uint64_t, WireFault> varint() {
        std::uint64_t value = 0;
        for (int i = 0; i < 10; ++i) {
            if (done()) return std::unexpected(WireFault::Truncated);
            const std::uint8_t b = data_[pos_++];
            value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            if ((b & 0x80) == 0) return value;
        }
        return std::unexpected(WireFault::Invalid);
    }

    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Keeps a cut-off export apart from a malformed one in the message the user gets.
CoreError wire_error(WireFault fault) {
    return fault == WireFault::Truncated ? import_error(texts::export_truncated)
                                         : import_error(texts::export_invalid);
}

// Names come as raw bytes that nothing has checked yet, hence the lossy conversion instead of a
// refusal.
std::string bytes_text(std::span<const std::uint8_t> bytes) {
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reads one account message and rebuilds it as an otpauth URL, so that scanned exports and single
// QR codes end up in the same form. Fields with other numbers or wire types are passed over.
CoreResult<OtpAccount> read_export_account(std::span<const std::uint8_t> message) {
    kdbx::SecureBytes secret;
    std::string name, issuer;
    // These values stand when the message leaves a field out: they lead to SHA1, six digits and a
    // supported account.
    std::int32_t algorithm = 1, digits = 1, type = 2;
    WireReader reader(message);
    while (!reader.done()) {
        auto field = reader.next();
        if (!field) return fail(wire_error(field.error()));
        if (field->type == 2) {
            if (field->number == 1) secret.insert(secret.end(), field->bytes.begin(), field->bytes.end());
            else if (field->number == 2) name = bytes_text(field->bytes);
            else if (field->number == 3) issuer = bytes_text(field->bytes);
        } else if (field->type == 0) {
            // Keeps the low 32 bits, which restores a negative int32 that was written as a
            // sign-extended 64-bit varint.
            const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(field->varint));
            if (field->number == 4) algorithm = value;
            else if (field->number == 5) digits = value;
            else if (field->number == 6) type = value;
        }
    }
    if (secret.empty()) {
        return fail(import_error(texts::export_account_without_secret));
    }
    LabelSplit split = otpauth_label_split(name, issuer);
    // Unlisted numbers do not fail: any algorithm other than 2 or 3 becomes SHA1, and any digit
    // setting other than 2 becomes six digits.
    const std::string_view alg = algorithm == 2 ? "SHA256" : algorithm == 3 ? "SHA512" : "SHA1";
    const int digit_count = digits == 2 ? 8 : 6;
    const std::string enc_issuer = percent_encode_label(split.issuer);
    std::string label = percent_encode_label(split.name);
    // The colon is added after encoding, so it stays a literal separator, while a colon inside the
    // name is written as %3A.
    if (!split.issuer.empty()) label = enc_issuer + ":" + label;

    OtpAccount account;
    account.url.append("otpauth://totp/");
    account.url.append(label);
    account.url.append("?secret=");
    account.url.append(base32_encode(secret).view());
    // No period is read from the message, so 30 is written out. With algorithm 2 and digits 2 the
    // tail is "&algorithm=SHA256&digits=8&period=30".
    account.url.append(fmt::format("&issuer={}&algorithm={}&digits={}&period=30", enc_issuer, alg, digit_count));
    account.issuer = std::move(split.issuer);
    account.name = std::move(split.name);
    // An account of type 1 is still returned, with the flag cleared, so the caller can tell the
    // user about it.
    account.supported = type != 1;
    return account;
}

// Expects the whole migration URL, already trimmed. The first unreadable account or field fails
// the entire scan; no partial list is returned.
CoreResult<OtpScan> read_migration(std::string_view text) {
    const auto url = parse_url(text);
    if (!url) return fail(import_error(texts::export_qr_invalid));
    const auto params = parse_query(url->query.view());
    const QueryParam* data = param_named(params, "data");
    if (!data) return fail(import_error(texts::export_qr_no_data));
    // Form decoding has turned the Base64 "+" into blanks; they are put back.
    kdbx::SecureString value(trim_unicode(data->value.view()));
    std::string b64(value.view());
    std::replace(b64.begin(), b64.end(), ' ', '+');
    auto payload = kdbx::base64_decode_strict(b64, kdbx::Base64Bits::Zero);
    // Done before the result is checked, so the copy is wiped on the failure path as well.
    scrub(b64);
    if (!payload) return fail(import_error(texts::export_qr_invalid));

    OtpScan scan;
    // Size and index are counts: a negative or out-of-range int32 (a varint above 2^31 - 1,
    // which is also how a negative one is written) is refused, as is an index past the size.
    std::uint64_t size = 0, index = 0;
    std::int32_t id = 0;
    WireReader reader(*payload);
    while (!reader.done()) {
        auto field = reader.next();
        if (!field) return fail(wire_error(field.error()));
        if (field->number == 1 && field->type == 2) {
            auto account = read_export_account(field->bytes);
            if (!account) return fail(account.error());
            scan.accounts.push_back(std::move(*account));
        } else if (field->type == 0) {
            // Size and index stay 64 bits wide until the range check below. Narrowed here, 2^32 +
            // 1 would pass as 1.
            if (field->number == 3) size = field->varint;
            else if (field->number == 4) index = field->varint;
            else if (field->number == 5) id = static_cast<std::int32_t>(static_cast<std::uint32_t>(field->varint));
        }
    }
    if (scan.accounts.empty()) {
        return fail(import_error(texts::export_qr_no_accounts));
    }
    constexpr std::uint64_t kInt32Max = 0x7FFFFFFF;
    // A size of 0 means that no batch was given, so the index is then checked only against the
    // int32 limit. With size 3, index 2 is the last one accepted.
    if (size > kInt32Max || index > kInt32Max || (size != 0 && index >= size))
        return fail(import_error(texts::export_qr_invalid));
    if (size != 0) scan.batch = ExportBatch{static_cast<std::int32_t>(index), static_cast<std::int32_t>(size), id};
    return scan;
}

// Requires a secret that is not blank but does not decode it; whether it is usable Base32 shows
// when otpauth_read reads the URL. The text is stored unchanged, with its parameters, and a host
// other than "totp" yields an account marked unsupported.
CoreResult<OtpScan> read_single_account(std::string_view text) {
    const auto url = parse_url(text);
    if (!url) return fail(import_error(texts::qr_invalid_2fa_address));
    const std::string type = ascii_lower(url->host.value_or(""));
    const auto params = parse_query(url->query.view());
    const QueryParam* secret = secret_param(params);
    if (!secret || trim_unicode(secret->value.view()).empty()) {
        return fail(import_error(texts::qr_2fa_without_secret));
    }
    const std::string label = form_decode(without_leading_slashes(url->path));
    const QueryParam* issuer = param_named(params, "issuer");
    LabelSplit split = issuer ? otpauth_label_split(label, issuer->value.view()) : otpauth_label_split(label, std::nullopt);
    OtpScan scan;
    scan.accounts.push_back(OtpAccount{std::move(split.issuer), std::move(split.name), kdbx::SecureString(text), type == "totp"});
    return scan;
}

}  // namespace

// Strict about what is present and lenient about what is absent: a missing period, digits or
// algorithm keeps the default of OtpSettings, but an unreadable one rejects the whole URL, as
// codes from a guessed setting would be wrong.
std::optional<OtpSettings> otpauth_read(std::string_view text) {
    const auto url = parse_url(text);
    if (!url || url->scheme != "otpauth") return std::nullopt;
    const auto params = parse_query(url->query.view());
    const QueryParam* secret = secret_param(params);
    if (!secret) return std::nullopt;

    std::string cleaned;
    const std::string_view raw = secret->value.view();
    // Secrets are often written in groups, so white space is dropped one code point at a time:
    // "abcd efgh" becomes "abcdefgh", then "ABCDEFGH" for the decoder.
    for (std::size_t pos = 0; pos < raw.size();) {
        const std::size_t start = pos;
        if (!is_unicode_space(utf8_next(raw, pos))) cleaned.append(raw.substr(start, pos - start));
    }
    std::string upper = to_upper_unicode(cleaned);
    scrub(cleaned);
    auto key = base32_decode(upper);
    scrub(upper);
    if (!key) return std::nullopt;

    OtpSettings settings;
    settings.secret = std::move(*key);
    settings.label = form_decode(without_leading_slashes(url->path));
    if (const auto* p = param_named(params, "period")) {
        const auto period = parse_decimal<std::uint64_t>(p->value.view());
        // Zero is refused because the period later divides the time.
        if (!period || *period == 0) return std::nullopt;
        settings.period = *period;
    }
    // Only the number format is checked here. "digits=12" reads successfully, and otp_code_at then
    // gives no code for it.
    if (const auto* p = param_named(params, "digits")) {
        const auto digits = parse_decimal<std::uint32_t>(p->value.view());
        if (!digits) return std::nullopt;
        settings.digits = *digits;
    }
    if (const auto* p = param_named(params, "algorithm")) {
        const std::string name = ascii_lower(p->value.view());
        if (name == "sha1") settings.algorithm = OtpAlgorithm::Sha1;
        else if (name == "sha256") settings.algorithm = OtpAlgorithm::Sha256;
        else if (name == "sha512") settings.algorithm = OtpAlgorithm::Sha512;
        else return std::nullopt;
    }
    if (const auto* p = param_named(params, "issuer")) settings.issuer = std::string(p->value.view());
    return settings;
}

std::optional<OtpSettings> entry_otp_url(const kdbx::Entry& entry) {
    // An "otp" field alone decides, even when it cannot be read. A missing "digits" parameter
    // reads as 6, which the reader already takes.
    if (const auto* otp = entry.field("otp")) return otpauth_read(trim_unicode(otp->value.view()));

    const auto* secret = entry.field("TimeOtp-Secret-Base32");
    if (!secret) return std::nullopt;
    // Here, unlike in a URL, text that is not a plain decimal falls back to 6 or 30. A period of
    // "0" does parse, so it gets no fallback and the closing otpauth_read refuses it.
    const auto digits = parse_decimal<std::uint32_t>(trim_unicode(entry.get("TimeOtp-Length"))).value_or(6);
    const auto period = parse_decimal<std::uint64_t>(trim_unicode(entry.get("TimeOtp-Period"))).value_or(30);
    const std::string_view algorithm_field = trim_unicode(entry.get("TimeOtp-Algorithm"));
    // Compared exactly, letter case included; any other text, or none, selects SHA-1.
    const OtpAlgorithm algorithm = algorithm_field == "HMAC-SHA-256"   ? OtpAlgorithm::Sha256
                                   : algorithm_field == "HMAC-SHA-512" ? OtpAlgorithm::Sha512
                                                                       : OtpAlgorithm::Sha1;
    const auto* title = entry.field("Title");
    const std::string label = title ? percent_encode_label(title->value.view()) : std::string("Quillmar");

    kdbx::SecureString url;
    url.append("otpauth://totp/");
    url.append(label);
    // The secret is percent-encoded so that its text is read back as it is: an "&" or "#" in
    // it cannot add parameters of its own.
    std::string compact;
    // Only blanks are removed. Padding stays and is encoded, so "AB CD=" is written as "ABCD%3D".
    for (char c : secret->value.view()) {
        if (c != ' ') compact += c;
    }
    std::string encoded = percent_encode_label(compact);
    url.append("?secret=");
    url.append(encoded);
    scrub(compact);
    scrub(encoded);
    url.append(fmt::format("&digits={}&period={}&algorithm={}", digits, period, algorithm_text(algorithm)));
    // Reading the built URL back puts separate fields through the same checks as an "otp" field.
    return otpauth_read(url.view());
}

// Pure function of its arguments: the time is divided into periods, the period number is signed
// with the secret, and digits are cut from the result. At 59 seconds with a period of 30 the
// counter is 1.
std::optional<OtpCode> otp_code_at(const OtpSettings& settings, std::uint64_t unix_seconds) {
    if (settings.period == 0 || settings.digits == 0 || settings.digits > 10) return std::nullopt;
    const std::uint64_t counter = unix_seconds / settings.period;
    std::uint8_t message[8];
    // The counter is hashed as eight bytes, highest first: 1 becomes seven zero bytes and then 1.
    for (int i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(counter >> (56 - 8 * i));
    const char* mac_name = settings.algorithm == OtpAlgorithm::Sha256   ? "HMAC(SHA-256)"
                           : settings.algorithm == OtpAlgorithm::Sha512 ? "HMAC(SHA-512)"
                                                                        : "HMAC(SHA-1)";
    kdbx::SecureBytes digest;
    // Botan reports an unavailable algorithm or an unacceptable key length by throwing; callers
    // see that as no code.
    try {
        auto mac = Botan::MessageAuthenticationCode::create_or_throw(mac_name);
        mac->set_key(settings.secret);
        mac->update(message, sizeof message);
        digest = mac->final();
    } catch (...) {
        return std::nullopt;
    }
    // The low four bits of the last byte choose where to read. The offset is at most 15, so the
    // last index is 18, inside even the 20 bytes of HMAC-SHA-1. Masking the top bit keeps the
    // number below 2^31.
    const std::size_t offset = digest.back() & 0x0F;
    const std::uint64_t binary = (static_cast<std::uint64_t>(digest[offset] & 0x7F) << 24) |
                                 (static_cast<std::uint64_t>(digest[offset + 1]) << 16) |
                                 (static_cast<std::uint64_t>(digest[offset + 2]) << 8) | digest[offset + 3];
    // Needs 64 bits, since ten digits give 10^10.
    std::uint64_t modulus = 1;
    for (std::uint32_t i = 0; i < settings.digits; ++i) modulus *= 10;
    OtpCode code;
    // Zero-padded to the digit count: 2000004321 with six digits leaves 4321 and prints as
    // "004321".
    code.code = fmt::format("{:0{}}", binary % modulus, settings.digits);
    code.period = settings.period;
    // Runs from the full period down to 1, never 0: 1 at 59 seconds, 30 at 60 seconds.
    code.remaining = settings.period - unix_seconds % settings.period;
    return code;
}

std::optional<OtpCode> entry_code_at(const kdbx::Entry& entry, std::uint64_t unix_seconds) {
    const auto settings = entry_otp_url(entry);
    if (!settings) return std::nullopt;
    return otp_code_at(*settings, unix_seconds);
}

std::optional<OtpCode> entry_current_code(const kdbx::Entry& entry) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    // A clock set before 1970 would turn into an enormous unsigned time in the cast below.
    if (seconds < 0) return std::nullopt;
    return entry_code_at(entry, static_cast<std::uint64_t>(seconds));
}

// The two layers differ: an unknown identifier is an error, while an entry without a readable
// secret is a success holding no code.
CoreResult<std::optional<OtpCode>> entry_code(const Vault& vault, const kdbx::Uuid& id) {
    const kdbx::Entry* entry = kdbx::find_entry(vault.db.root, id);
    if (!entry) return fail(entry_not_found());
    return entry_current_code(*entry);
}

// Works on bytes, so each byte of a UTF-8 character gets its own escape: "é" becomes "%C3%A9". A
// blank becomes "%20". The cast to unsigned matters, as bytes from 0x80 up may be negative as
// `char`.
std::string percent_encode_label(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// Splits at the first colon, so "Acme: bob:x" gives "Acme" and "bob:x". An issuer that is not
// blank wins over the prefix, but the prefix is still taken off the name. The parts are copies and
// do not depend on the arguments.
LabelSplit otpauth_label_split(std::string_view label, std::optional<std::string_view> issuer) {
    LabelSplit split;
    std::string prefix;
    const std::size_t colon = label.find(':');
    if (colon != std::string_view::npos) {
        prefix = std::string(trim_unicode(label.substr(0, colon)));
        split.name = std::string(trim_unicode(label.substr(colon + 1)));
    } else {
        split.name = std::string(trim_unicode(label));
    }
    const std::string_view given = issuer ? trim_unicode(*issuer) : std::string_view();
    split.issuer = !given.empty() ? std::string(given) : prefix;
    return split;
}

CoreResult<OtpScan> qr_text_to_otp_accounts(std::string_view text) {
    const std::string_view trimmed = trim_unicode(text);
    if (starts_with_ignore_ascii_case(trimmed, "otpauth-migration://")) return read_migration(trimmed);
    if (starts_with_ignore_ascii_case(trimmed, "otpauth://")) return read_single_account(trimmed);
    return fail(import_error(texts::qr_not_2fa));
}

// A form of the secret meant for comparing, not for computing codes: "abcd ef==" and "ABCDEF" both
// give "ABCDEF". Nothing is decoded, so text that is not valid Base32 can be compared too.
std::optional<kdbx::SecureString> otp_secret_key(std::string_view text) {
    const auto url = parse_url(text);
    if (!url) return std::nullopt;
    const auto params = parse_query(url->query.view());
    const QueryParam* secret = secret_param(params);
    if (!secret) return std::nullopt;
    std::string kept;
    for (char c : secret->value.view()) {
        if (c != ' ' && c != '=') kept += c;
    }
    std::string upper = to_upper_unicode(kept);
    scrub(kept);
    kdbx::SecureString key(upper);
    scrub(upper);
    return key;
}

// URLs without a secret match nothing, not even each other.
bool otp_same_secret(std::string_view a, std::string_view b) {
    const auto ka = otp_secret_key(a);
    const auto kb = otp_secret_key(b);
    return ka && kb && *ka == *kb;
}

// Looks only at the direct children of the root and takes the first match. Both names are tried
// whatever the current translation is, so an existing group is reused instead of a second one
// being added.
CoreResult<kdbx::Uuid> twofa_group_ensure(Vault& vault) {
    for (const auto& group : vault.db.root.groups) {
        if (group.name == "Authenticator" || group.name == "Autenticador") return group.uuid;
    }
    return group_add_raw(vault, vault.db.root.uuid, tr(texts::authenticator_group));
}

CoreResult<kdbx::Uuid> twofa_entry_add(Vault& vault, const kdbx::Uuid& group, const OtpAccount& account) {
    EntryInput input;
    // Without an issuer the account name serves as title as well as username.
    input.title = account.issuer.empty() ? account.name : account.issuer;
    input.username = account.name;
    input.otp = account.url;
    return entry_add(vault, group, input);
}

CoreResult<void> entry_update_call(Vault& vault, const kdbx::Uuid& entry, const OtpAccount& account) {
    // Starts from the entry's current contents because the update is given a whole view; only the
    // one-time-code URL is replaced in it.
    auto view = entry_view(vault, entry);
    if (!view) return fail(view.error());
    view->otp = account.url;
    auto changed = entry_update(vault, entry, *view);
    if (!changed) return fail(changed.error());
    return {};
}

}  // namespace core
