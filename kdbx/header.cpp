/*
 * Turns the start of a database file into an OuterHeader, and an OuterHeader back into bytes.
 * Reading goes in stages: the fixed 12 bytes give the version, the version sets the width of the
 * field sizes, a loop takes tagged fields until the end field, and a last pass checks what depends
 * on several fields together. Problems come back as error results, so a caller gets an OuterHeader
 * only once these checks have passed. Two KDBX 4 fields hold a nested dictionary with its own
 * reader and writer. Writing covers the 4.x layout alone.
 */
#include "kdbx/header.h"

#include "kdbx/bytes.h"

#include <algorithm>

namespace kdbx {
namespace {

// The cipher ids as the 16 raw bytes found in the file, compared and written in this order with no
// byte swapping.
constexpr UuidBytes kAesUuid = {0x31, 0xC1, 0xF2, 0xE6, 0xBF, 0x71, 0x43, 0x50,
                                0xBE, 0x58, 0x05, 0x21, 0x6A, 0xFC, 0x5A, 0xFF};
constexpr UuidBytes kTwofishUuid = {0xAD, 0x68, 0xF2, 0x9F, 0x57, 0x6F, 0x4B, 0xB9,
                                    0xA3, 0x6A, 0xD4, 0x7A, 0xF9, 0x65, 0x34, 0x6C};
constexpr UuidBytes kChaCha20Uuid = {0xD6, 0x03, 0x8A, 0x2B, 0x8B, 0x6F, 0x4C, 0xB5,
                                     0xA5, 0x24, 0x33, 0x9A, 0x31, 0xDB, 0xB5, 0x9A};

// Field ids as stored on disk. The enum is unscoped so that its names serve directly as case
// labels for the raw id byte and as the writer's id argument.
enum Field : std::uint8_t {
    EndOfHeader = 0,
    Comment = 1,
    CipherId = 2,
    CompressionFlags = 3,
    MasterSeed = 4,
    TransformSeed = 5,
    TransformRounds = 6,
    EncryptionIv = 7,
    ProtectedStreamKey = 8,
    StreamStartBytes = 9,
    InnerRandomStreamId = 10,
    KdfParameters = 11,
    PublicCustomData = 12,
};

std::unexpected<Error> bad_size(std::string_view field, std::size_t size) {
    return fail(Errc::Damaged, fmt::format("header field {}: invalid size {}", field, size));
}

Result<void> check_size(std::string_view field, std::span<const std::uint8_t> data, std::size_t expected) {
    if (data.size() != expected) return bad_size(field, data.size());
    return {};
}

// The version goes into the error's own members besides the text, so a caller can use the numbers
// without parsing the message.
std::unexpected<Error> unsupported_version(std::uint16_t major, std::uint16_t minor) {
    return std::unexpected(Error{Errc::UnsupportedVersion, fmt::format("unsupported KDBX version {}.{}", major, minor),
                                 major, minor, {}, {}});
}

}  // namespace

// Aes256 leaves the switch for the final return, which also gives a result for a value outside the
// enumerators.
UuidBytes cipher_uuid(Cipher cipher) {
    switch (cipher) {
    case Cipher::Twofish: return kTwofishUuid;
    case Cipher::ChaCha20: return kChaCha20Uuid;
    case Cipher::Aes256: break;
    }
    return kAesUuid;
}

// ChaCha20 takes a 12-byte nonce; AES and Twofish take an IV of one 16-byte block. read_header
// holds the file's IV to this size.
std::size_t cipher_iv_size(Cipher cipher) { return cipher == Cipher::ChaCha20 ? 12 : 16; }

Result<FileVersion> read_signature(std::span<const std::uint8_t> file) {
    // The reads below stay within these 12 bytes: two 4-byte signatures, then 2 bytes of minor and
    // 2 of major version.
    if (file.size() < 12) return fail(Errc::NotKdbx, "not a KeePass file");
    const auto sig1 = load_le<std::uint32_t>(file.first(4));
    const auto sig2 = load_le<std::uint32_t>(file.subspan(4, 4));
    if (sig1 != kSignature1 || (sig2 != kSignature2 && sig2 != kSignatureKdb1))
        return fail(Errc::NotKdbx, "not a KeePass file");
    // Both formats share the first signature, so the second alone tells the older one apart.
    if (sig2 == kSignatureKdb1) return fail(Errc::Kdb1, "a KeePass 1.x (KDB) file");
    // The minor version is stored first: bytes 8 to 11 holding 01 00 04 00 mean major 4, minor 1.
    const FileVersion v{load_le<std::uint16_t>(file.subspan(10, 2)), load_le<std::uint16_t>(file.subspan(8, 2))};
    if (v.major != 3 && v.major != 4) return unsupported_version(v.major, v.minor);
    return v;
}

Result<OuterHeader> read_header(std::span<const std::uint8_t> file) {
    auto version = read_signature(file);
    if (!version) return std::unexpected(version.error());
    // read_signature lets any minor version through; here 4.0 and 4.1 pass and 4.2 fails. For
    // major 3 the minor version is not checked.
    if (version->major == 4 && version->minor > 1) return unsupported_version(version->major, version->minor);
    ByteReader in(file.subspan(12));

    OuterHeader h;
    h.major = version->major;
    h.minor = version->minor;
    const bool v4 = h.major == 4;
    // These flags tell a field that was read from one left at its default, since Aes256 is a
    // default and 0 rounds is a value a file can state. Fields held as byte strings need no flag:
    // the loop rejects empty ones, so empty afterwards means missing.
    bool have_cipher = false, have_compression = false, have_rounds = false, have_stream_id = false;

    // Fields may come in any order, and a repeated one replaces the earlier value. Only the end
    // field leaves the loop without an error.
    for (bool end = false; !end;) {
        auto id = in.get<std::uint8_t>("header field id");
        if (!id) return std::unexpected(id.error());
        std::size_t size = 0;
        if (v4) {
            auto s = in.get<std::uint32_t>("header field size");
            if (!s) return std::unexpected(s.error());
            size = *s;
        } else {
            auto s = in.get<std::uint16_t>("header field size");
            if (!s) return std::unexpected(s.error());
            size = *s;
        }
        // The data is taken before the id is looked at, so the reader also moves past unknown and
        // ignored fields and stands at the next id.
        auto data = in.take(size, fmt::format("header field {}", *id));
        if (!data) return std::unexpected(data.error());
        const auto d = *data;

        switch (*id) {
        case EndOfHeader:
            // The reader began after the 12 fixed bytes, hence the 12 added. The end field's own
            // data is already taken and so counted: fields spanning 200 bytes, end included, give
            // 212.
            h.size = 12 + in.offset();
            end = true;
            break;
        case Comment:
            break;
        case CipherId: {
            if (auto r = check_size("cipher", d, 16); !r) return std::unexpected(r.error());
            if (std::equal(d.begin(), d.end(), kAesUuid.begin())) h.cipher = Cipher::Aes256;
            else if (std::equal(d.begin(), d.end(), kTwofishUuid.begin())) h.cipher = Cipher::Twofish;
            else if (std::equal(d.begin(), d.end(), kChaCha20Uuid.begin())) h.cipher = Cipher::ChaCha20;
            else return fail(Errc::Damaged, "header field cipher: unknown cipher");
            have_cipher = true;
            break;
        }
        case CompressionFlags: {
            if (auto r = check_size("compression", d, 4); !r) return std::unexpected(r.error());
            const auto flags = load_le<std::uint32_t>(d);
            if (flags > 1) return fail(Errc::Damaged, fmt::format("header field compression: unknown algorithm {}", flags));
            h.compression = flags == 1 ? Compression::GZip : Compression::None;
            have_compression = true;
            break;
        }
        case MasterSeed:
            if (auto r = check_size("master seed", d, 32); !r) return std::unexpected(r.error());
            h.master_seed.assign(d.begin(), d.end());
            break;
        case EncryptionIv:
            // The cipher field may still follow, so only the two lengths that some cipher uses can
            // be checked here.
            if (d.size() != 12 && d.size() != 16) return bad_size("encryption IV", d.size());
            h.encryption_iv.assign(d.begin(), d.end());
            break;
        // Fields of KDBX 3.1; a KDBX 4 file may still carry them and they are ignored there.
        case TransformSeed:
            if (v4) break;
            if (auto r = check_size("transform seed", d, 32); !r) return std::unexpected(r.error());
            h.transform_seed.assign(d.begin(), d.end());
            break;
        case TransformRounds:
            if (v4) break;
            if (auto r = check_size("transform rounds", d, 8); !r) return std::unexpected(r.error());
            h.transform_rounds = load_le<std::uint64_t>(d);
            have_rounds = true;
            break;
        case ProtectedStreamKey:
            if (v4) break;
            if (d.empty()) return bad_size("protected stream key", 0);
            h.protected_stream_key.assign(d.begin(), d.end());
            break;
        case StreamStartBytes:
            if (v4) break;
            if (auto r = check_size("stream start bytes", d, 32); !r) return std::unexpected(r.error());
            h.stream_start_bytes.assign(d.begin(), d.end());
            break;
        case InnerRandomStreamId: {
            if (v4) break;
            if (auto r = check_size("inner random stream id", d, 4); !r) return std::unexpected(r.error());
            const auto sid = load_le<std::uint32_t>(d);
            if (sid != 0 && sid != 2 && sid != 3)
                return fail(Errc::Damaged, fmt::format("header field inner random stream id: unsupported stream {}", sid));
            // The cast relies on the check above, which lets through 0, 2 and 3 only;
            // InnerCipher's values must stay equal to the stored ids.
            h.inner = static_cast<InnerCipher>(sid);
            have_stream_id = true;
            break;
        }
        case KdfParameters: {
            // The reverse case: in a 3.1 file this field is skipped unparsed, so its contents
            // cannot fail the read.
            if (!v4) break;
            auto dict = read_variant_dictionary(d, "header field KDF parameters");
            if (!dict) return std::unexpected(dict.error());
            h.kdf_parameters = std::move(*dict);
            break;
        }
        case PublicCustomData: {
            if (!v4) break;
            auto dict = read_variant_dictionary(d, "header field public custom data");
            if (!dict) return std::unexpected(dict.error());
            h.public_custom_data = std::move(*dict);
            // Kept apart from the contents so that a dictionary with no items is still written
            // back by write_header4.
            h.has_public_custom_data = true;
            break;
        }
        default:
            // Unknown fields are skipped, as other readers do, so newer files stay readable.
            break;
        }
    }
    auto missing = [](std::string_view field) {
        return fail(Errc::Damaged, fmt::format("header field {}: missing", field));
    };
    if (!have_cipher) return missing("cipher");
    if (!have_compression) return missing("compression");
    if (h.master_seed.empty()) return missing("master seed");
    if (h.encryption_iv.empty()) return missing("encryption IV");
    // Possible only now that the cipher is known: ChaCha20 with a 16-byte IV passed the loop and
    // is refused here.
    if (h.encryption_iv.size() != cipher_iv_size(h.cipher)) return bad_size("encryption IV", h.encryption_iv.size());
    if (v4) {
        // A dictionary that was present but held no items counts as missing too.
        if (h.kdf_parameters.empty()) return missing("KDF parameters");
    } else {
        if (h.transform_seed.empty()) return missing("transform seed");
        if (!have_rounds) return missing("transform rounds");
        if (h.stream_start_bytes.empty()) return missing("stream start bytes");
        if (!have_stream_id) return missing("inner random stream id");
        // Without an inner stream there is nothing to key, so the key may then be absent.
        if (h.inner != InnerCipher::None && h.protected_stream_key.empty()) return missing("protected stream key");
    }
    return h;
}

// Expects a 4.x header with its seed, IV and KDF parameters filled in: nothing is checked here,
// and sizes are written as 32 bits whatever h.major says.
Bytes write_header4(const OuterHeader& h) {
    Bytes out;
    put_le<std::uint32_t>(out, kSignature1);
    put_le<std::uint32_t>(out, kSignature2);
    put_le<std::uint16_t>(out, h.minor);
    put_le<std::uint16_t>(out, h.major);
    // Id byte, little-endian size, data. The 4-byte compression flags thus take 9 bytes.
    auto field = [&out](std::uint8_t id, std::span<const std::uint8_t> data) {
        out.push_back(id);
        put_le<std::uint32_t>(out, static_cast<std::uint32_t>(data.size()));
        put_bytes(out, data);
    };
    const auto uuid = cipher_uuid(h.cipher);
    field(CipherId, uuid);
    Bytes flags;
    put_le<std::uint32_t>(flags, h.compression == Compression::GZip ? 1u : 0u);
    field(CompressionFlags, flags);
    field(MasterSeed, h.master_seed);
    field(EncryptionIv, h.encryption_iv);
    field(KdfParameters, write_variant_dictionary(h.kdf_parameters));
    if (h.has_public_custom_data) field(PublicCustomData, write_variant_dictionary(h.public_custom_data));
    // read_header skips over these four bytes without comparing them.
    static constexpr std::uint8_t end[] = {'\r', '\n', '\r', '\n'};
    field(EndOfHeader, end);
    return out;
}

// The items own copies of their keys and values, so `data` need not outlive the call. File order
// and repeated keys are kept, and bytes after the terminator are not looked at. `what` only labels
// the errors.
Result<std::vector<VariantItem>> read_variant_dictionary(std::span<const std::uint8_t> data,
                                                         std::string_view what) {
    ByteReader in(data);
    auto version = in.get<std::uint16_t>(what);
    if (!version) return std::unexpected(version.error());
    // Only the high byte decides: 0x0100 and 0x01FF are accepted, 0x0200 is not.
    if ((*version & 0xFF00) > 0x0100)
        return fail(Errc::Damaged, fmt::format("{}: unsupported dictionary version {:#06x}", what, *version));
    std::vector<VariantItem> items;
    for (;;) {
        auto type = in.get<std::uint8_t>(what);
        if (!type) return std::unexpected(type.error());
        // A zero type byte ends the list and has no key or value after it.
        if (*type == 0) break;
        auto key_size = in.get<std::uint32_t>(what);
        if (!key_size) return std::unexpected(key_size.error());
        auto key = in.take(*key_size, what);
        if (!key) return std::unexpected(key.error());
        auto value_size = in.get<std::uint32_t>(what);
        if (!value_size) return std::unexpected(value_size.error());
        auto value = in.take(*value_size, what);
        if (!value) return std::unexpected(value.error());
        std::size_t expected = 0;
        switch (*type) {
        case variant::UInt32:
        case variant::Int32: expected = 4; break;
        case variant::UInt64:
        case variant::Int64: expected = 8; break;
        case variant::Bool: expected = 1; break;
        case variant::String:
        // These two may have any length, so the comparison below holds by construction.
        case variant::ByteArray: expected = value->size(); break;
        default: return fail(Errc::Damaged, fmt::format("{}: unknown value type {:#04x}", what, *type));
        }
        if (value->size() != expected)
            return fail(Errc::Damaged, fmt::format("{}: invalid value size {}", what, value->size()));
        VariantItem item;
        item.type = *type;
        item.key.assign(key->begin(), key->end());
        item.value.assign(value->begin(), value->end());
        items.push_back(std::move(item));
    }
    return items;
}

// The terminator is written even with no items, giving the three bytes 00 01 00.
Bytes write_variant_dictionary(const std::vector<VariantItem>& items) {
    Bytes out;
    put_le<std::uint16_t>(out, 0x0100);
    for (const auto& item : items) {
        out.push_back(item.type);
        put_le<std::uint32_t>(out, static_cast<std::uint32_t>(item.key.size()));
        put_bytes(out, as_bytes(item.key));
        put_le<std::uint32_t>(out, static_cast<std::uint32_t>(item.value.size()));
        put_bytes(out, item.value);
    }
    out.push_back(0);
    return out;
}

// The first match wins when a key is repeated. The pointer refers into `items`, so it is valid
// only while that vector lives unchanged. The type is not compared: look at it before decoding the
// value.
const VariantItem* find_variant(const std::vector<VariantItem>& items, std::string_view key) {
    for (const auto& item : items)
        if (item.key == key) return &item;
    return nullptr;
}

// put_le takes its width from the argument's type, here 4 bytes, the size read_variant_dictionary
// demands for UInt32.
VariantItem variant_u32(std::string key, std::uint32_t value) {
    VariantItem item{variant::UInt32, std::move(key), {}};
    put_le(item.value, value);
    return item;
}

// As above with 8 bytes; a narrower parameter type would produce an item the reader rejects.
VariantItem variant_u64(std::string key, std::uint64_t value) {
    VariantItem item{variant::UInt64, std::move(key), {}};
    put_le(item.value, value);
    return item;
}

VariantItem variant_bytes(std::string key, std::span<const std::uint8_t> value) {
    return VariantItem{variant::ByteArray, std::move(key), Bytes(value.begin(), value.end())};
}

}  // namespace kdbx
