// The outer header of a KDBX file: 3.1 (16-bit field sizes) and 4.x (32-bit field sizes), and
// the variant dictionaries that KDBX 4 uses for the KDF parameters and public custom data.
#pragma once

#include "kdbx/error.h"
#include "kdbx/model.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace kdbx {

inline constexpr std::uint32_t kSignature1 = 0x9AA2D903;
inline constexpr std::uint32_t kSignature2 = 0xB54BFB67;
inline constexpr std::uint32_t kSignatureKdb1 = 0xB54BFB65;

using UuidBytes = std::array<std::uint8_t, 16>;

UuidBytes cipher_uuid(Cipher cipher);
std::size_t cipher_iv_size(Cipher cipher);

struct OuterHeader {
    std::uint16_t major = 4;
    std::uint16_t minor = 1;
    Cipher cipher = Cipher::Aes256;
    Compression compression = Compression::GZip;
    Bytes master_seed;
    Bytes encryption_iv;
    // KDBX 3.1 only.
    Bytes transform_seed;
    std::uint64_t transform_rounds = 0;
    SecureBytes protected_stream_key;
    SecureBytes stream_start_bytes;
    InnerCipher inner = InnerCipher::None;
    // KDBX 4.x only.
    std::vector<VariantItem> kdf_parameters;
    std::vector<VariantItem> public_custom_data;
    bool has_public_custom_data = false;

    std::size_t size = 0;  // bytes from the file's start to the end of the end-of-header field
};

struct FileVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
};

// The signatures and version at the start of `file`, checked before anything else is read:
// fewer than 12 bytes or other signatures are NotKdbx, a KeePass 1.x file is Kdb1, a major
// version other than 3 or 4 is UnsupportedVersion (with the version read).
Result<FileVersion> read_signature(std::span<const std::uint8_t> file);

// Parses and checks the header at the start of `file`. Each field is checked as it is read;
// the failure names the field.
Result<OuterHeader> read_header(std::span<const std::uint8_t> file);

// Serialises a KDBX 4.x header (signatures, version, fields, end of header).
Bytes write_header4(const OuterHeader& header);

// Variant dictionaries: version 1.x, typed items.
namespace variant {
inline constexpr std::uint8_t UInt32 = 0x04, UInt64 = 0x05, Bool = 0x08, Int32 = 0x0C, Int64 = 0x0D,
                              String = 0x18, ByteArray = 0x42;
}
Result<std::vector<VariantItem>> read_variant_dictionary(std::span<const std::uint8_t> data,
                                                         std::string_view what);
Bytes write_variant_dictionary(const std::vector<VariantItem>& items);

const VariantItem* find_variant(const std::vector<VariantItem>& items, std::string_view key);
VariantItem variant_u32(std::string key, std::uint32_t value);
VariantItem variant_u64(std::string key, std::uint64_t value);
VariantItem variant_bytes(std::string key, std::span<const std::uint8_t> value);

}  // namespace kdbx
