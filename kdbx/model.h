// The in-memory document of a KeePass database: everything a KDBX file holds, so that a file
// written by another program loses nothing when it is read and written again.
//
// Optional fields distinguish "absent in the file" from "present with a value"; the XML writer
// writes only what is present. Unknown XML elements are kept as raw text and written back, in
// wiping storage: a protected value inside one is kept there in clear.
#pragma once

#include "kdbx/secure_string.h"

#include <botan/secmem.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kdbx {

using Bytes = std::vector<std::uint8_t>;
using SecureBytes = Botan::secure_vector<std::uint8_t>;

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    static Uuid random();  // version 4, from the system's random source
    bool is_nil() const;
    std::string to_hex() const;     // 32 lower-case hex digits
    std::string to_string() const;  // 8-4-4-4-12 lower-case
    static std::optional<Uuid> parse(std::string_view text);  // hyphenated or 32 hex digits
    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// UTC time in whole seconds. KDBX 4 stores seconds since 0001-01-01, KDBX 3.1 ISO 8601 text.
using Time = std::chrono::sys_seconds;
Time now_seconds();

// A dated key/value pair of a custom-data block (Meta, group or entry). The value is kept in
// wiping storage: a file may carry it as a protected value.
struct CustomDataItem {
    std::string key;
    SecureString value;
    std::optional<Time> last_modification;  // KDBX 4.1

    friend bool operator==(const CustomDataItem&, const CustomDataItem&) = default;
};

struct Times {
    Time creation{};
    std::optional<Time> last_modification;  // absent when the file has none
    Time last_access{};
    Time expiry{};
    bool expires = false;
    std::uint64_t usage_count = 0;
    Time location_changed{};

    static Times fresh();  // all times now, no expiry

    friend bool operator==(const Times&, const Times&) = default;
};

// A string field of an entry. `protect` is the file's Protected attribute (the value is
// XOR-ed with the inner random stream in the file).
struct StringField {
    std::string key;
    SecureString value;
    bool protect = false;

    friend bool operator==(const StringField&, const StringField&) = default;
};

// An attachment of an entry: a name and a reference into the database's binary pool.
struct BinaryRef {
    std::string key;
    std::uint32_t ref = 0;

    friend bool operator==(const BinaryRef&, const BinaryRef&) = default;
};

struct AutoTypeAssociation {
    std::string window;
    std::string sequence;

    friend bool operator==(const AutoTypeAssociation&, const AutoTypeAssociation&) = default;
};

struct AutoType {
    bool enabled = true;
    std::int64_t obfuscation = 0;  // DataTransferObfuscation
    std::optional<std::string> default_sequence;
    std::vector<AutoTypeAssociation> associations;

    friend bool operator==(const AutoType&, const AutoType&) = default;
};

struct Entry {
    Uuid uuid;
    std::int32_t icon = 0;
    std::optional<Uuid> custom_icon;
    std::string foreground_color;
    std::string background_color;
    std::string override_url;
    std::string tags;                          // as stored: separated by ';' or ','
    std::optional<bool> quality_check;         // KDBX 4.1
    std::optional<Uuid> previous_parent;       // KDBX 4.1
    Times times;
    std::vector<StringField> strings;          // in file order
    std::vector<BinaryRef> binaries;           // in file order
    AutoType auto_type;
    std::vector<CustomDataItem> custom_data;   // KDBX 4
    std::vector<Entry> history;                // oldest first; history entries have none
    std::vector<SecureString> unknown_xml;     // child elements this library does not model

    const StringField* field(std::string_view key) const;
    StringField* field(std::string_view key);
    std::string_view get(std::string_view key) const;  // empty when absent
    void set(std::string_view key, std::string_view value, bool protect);
    bool remove(std::string_view key);

    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Group {
    Uuid uuid;
    std::string name;
    std::string notes;
    std::int32_t icon = 48;
    std::optional<Uuid> custom_icon;
    Times times;
    bool is_expanded = true;
    std::string default_auto_type_sequence;
    std::optional<bool> enable_auto_type;      // absent means inherit ("null" in the file)
    std::optional<bool> enable_searching;      // absent means inherit
    std::optional<Uuid> last_top_visible_entry;
    std::optional<Uuid> previous_parent;       // KDBX 4.1
    std::optional<std::string> tags;           // KDBX 4.1
    std::vector<CustomDataItem> custom_data;   // KDBX 4
    std::vector<Entry> entries;
    std::vector<Group> groups;
    std::vector<SecureString> unknown_xml;
    // The order of entries and groups among each other, as read, is not kept: the writer puts
    // entries before groups as every KDBX writer does.

    friend bool operator==(const Group&, const Group&) = default;
};

struct CustomIcon {
    Uuid uuid;
    Bytes data;                                // PNG bytes
    std::optional<std::string> name;           // KDBX 4.1
    std::optional<Time> last_modification;     // KDBX 4.1

    friend bool operator==(const CustomIcon&, const CustomIcon&) = default;
};

struct MemoryProtection {
    bool title = false;
    bool username = false;
    bool password = true;
    bool url = false;
    bool notes = false;

    friend bool operator==(const MemoryProtection&, const MemoryProtection&) = default;
};

struct Meta {
    std::optional<std::string> generator;
    std::optional<Time> settings_changed;                 // KDBX 4
    std::optional<std::string> database_name;
    std::optional<Time> database_name_changed;
    std::optional<std::string> database_description;
    std::optional<Time> database_description_changed;
    std::optional<std::string> default_username;
    std::optional<Time> default_username_changed;
    std::optional<std::int32_t> maintenance_history_days;
    std::optional<std::string> color;
    std::optional<Time> master_key_changed;
    std::optional<std::int64_t> master_key_change_rec;
    std::optional<std::int64_t> master_key_change_force;
    std::optional<bool> master_key_change_force_once;
    std::optional<MemoryProtection> memory_protection;
    std::vector<CustomIcon> custom_icons;
    std::optional<bool> recycle_bin_enabled;
    std::optional<Uuid> recycle_bin_uuid;
    std::optional<Time> recycle_bin_changed;
    std::optional<Uuid> entry_templates_group;
    std::optional<Time> entry_templates_group_changed;
    std::optional<Uuid> last_selected_group;
    std::optional<Uuid> last_top_visible_group;
    std::optional<std::int32_t> history_max_items;        // -1: no limit
    std::optional<std::int64_t> history_max_size;         // bytes, -1: no limit
    std::vector<CustomDataItem> custom_data;
    std::vector<SecureString> unknown_xml;

    friend bool operator==(const Meta&, const Meta&) = default;
};

// One binary of the attachment pool. `protect` is the inner header's protection flag.
struct Binary {
    SecureBytes data;
    bool protect = false;

    friend bool operator==(const Binary&, const Binary&) = default;
};

struct DeletedObject {
    Uuid uuid;
    Time deletion_time{};

    friend bool operator==(const DeletedObject&, const DeletedObject&) = default;
};

enum class Cipher : std::uint8_t { Aes256, Twofish, ChaCha20 };
enum class Compression : std::uint8_t { None, GZip };
enum class InnerCipher : std::uint8_t { None = 0, Salsa20 = 2, ChaCha20 = 3 };
enum class KdfKind : std::uint8_t { AesKdf, Argon2d, Argon2id };

struct KdfSettings {
    KdfKind kind = KdfKind::Argon2id;
    std::uint64_t rounds = 0;             // AES-KDF
    std::uint64_t memory = 64ull << 20;   // Argon2, bytes
    std::uint64_t iterations = 3;         // Argon2
    std::uint32_t parallelism = 2;        // Argon2
    std::uint32_t version = 0x13;         // Argon2: 0x10 or 0x13

    friend bool operator==(const KdfSettings&, const KdfSettings&) = default;
};

// An item of a KDBX 4 variant dictionary, kept as read (type byte, key, raw value bytes).
struct VariantItem {
    std::uint8_t type = 0;
    std::string key;
    Bytes value;

    friend bool operator==(const VariantItem&, const VariantItem&) = default;
};

struct FormatSettings {
    std::uint16_t major = 4;
    std::uint16_t minor = 1;
    Cipher cipher = Cipher::ChaCha20;
    Compression compression = Compression::GZip;
    InnerCipher inner = InnerCipher::ChaCha20;
    KdfSettings kdf;
    std::vector<VariantItem> public_custom_data;  // KDBX 4 outer header field 12

    friend bool operator==(const FormatSettings&, const FormatSettings&) = default;
};

struct Database {
    FormatSettings format;
    Meta meta;
    Group root;
    std::vector<Binary> binaries;
    std::vector<DeletedObject> deleted_objects;

    static Database fresh(FormatSettings format);  // a new root group with fresh times

    friend bool operator==(const Database&, const Database&) = default;
};

}  // namespace kdbx
