/*
 * Reduces a password and a key file to one composite key. KeyFileReader gathers a file piece by
 * piece, keeping small files whole and only hashing large ones; CompositeKey::set_key_file then
 * works out which key file format the bytes have. The password and key file parts are stored
 * separately, may be set in either order, and are joined by raw().
 */
#include "kdbx/key.h"

#include <botan/base64.h>
#include <botan/hash.h>
#include <botan/hex.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <string>

namespace kdbx {
namespace {

SecretBytes secret_copy(std::span<const std::uint8_t> bytes) { return SecretBytes(bytes.begin(), bytes.end()); }

SecureBytes sha256(std::span<const std::uint8_t> data) {
    return Botan::HashFunction::create_or_throw("SHA-256")->process(data.data(), data.size());
}

bool is_hex(std::span<const std::uint8_t> data) {
    return std::all_of(data.begin(), data.end(), [](std::uint8_t c) { return std::isxdigit(c) != 0; });
}

// Decodes hex text, skipping white space. Returns nothing on any other character or an odd count.
std::optional<SecureBytes> decode_hex(std::string_view text) {
    SecureBytes digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits.push_back(static_cast<std::uint8_t>(c));
    }
    // Refusing an empty result makes a blank Data element an error instead of an empty key. "0A
    // 1b" leaves four digits and gives two bytes; "0A 1" leaves three and is refused.
    if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
    SecureBytes out(digits.size() / 2);
    Botan::hex_decode(out.data(), reinterpret_cast<const char*>(digits.data()), digits.size(), false);
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// An XML key file: <KeyFile><Meta><Version>1.0|2.0</Version></Meta><Key><Data ...>...</Data></Key>.
// Returns nothing when the bytes are not an XML document with a KeyFile root (the other rules
// apply then), and an error when they are one but its content is wrong.
std::optional<Result<SecureBytes>> xml_key_file(std::span<const std::uint8_t> bytes) {
    // Parsed in place in a wiping copy, so the key material is never copied into pugixml's
    // own memory. Default parsing: no DOCTYPE processing, no entities beyond the predefined ones.
    SecureBytes text_copy(bytes.begin(), bytes.end());
    pugi::xml_document doc;
    const auto parsed =
        doc.load_buffer_inplace(text_copy.data(), text_copy.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) return std::nullopt;
    const auto root = doc.document_element();
    if (std::string_view(root.name()) != "KeyFile") return std::nullopt;

    // Looking up a child of a missing element gives an empty node in pugixml, so an absent Meta or
    // Version yields empty text here and ends in the unsupported version error.
    const std::string_view version = trimmed(root.child("Meta").child("Version").text().get());
    const auto data = root.child("Key").child("Data");
    if (!data) return key_file_error("the XML key file has no Key/Data element");
    const std::string_view text = data.text().get();

    if (version.starts_with("1.")) {
        const std::string_view b64 = trimmed(text);
        try {
            SecureBytes key = Botan::base64_decode(b64.data(), b64.size(), true);
            if (key.empty()) return key_file_error("the XML key file's data is empty");
            return key;
        } catch (const std::exception&) {
            return key_file_error("the XML key file's data is not valid Base64");
        }
    }
    if (version.starts_with("2.")) {
        auto key = decode_hex(text);
        if (!key) return key_file_error("the XML key file's data is not valid hexadecimal");
        // The hash is optional; an empty attribute counts as none.
        const std::string_view hash_text = trimmed(data.attribute("Hash").value());
        if (!hash_text.empty()) {
            auto expected = decode_hex(hash_text);
            const auto actual = sha256(*key);
            // The attribute holds the first 4 bytes of the key's SHA-256, 8 hex digits. The size
            // test has to precede std::equal, which compares as many bytes as `expected` has.
            if (!expected || expected->size() != 4 || !std::equal(expected->begin(), expected->end(), actual.begin()))
                return key_file_error("the XML key file's hash does not match its data");
        }
        return std::move(*key);
    }
    return key_file_error("the XML key file has an unsupported version");
}

}  // namespace

KeyFileReader::KeyFileReader() = default;
KeyFileReader::~KeyFileReader() = default;

// Buffers while the total stays within the limit. The first piece that would exceed it starts the
// hash with what was buffered, and from then on pieces are only hashed, so memory use stays
// bounded.
void KeyFileReader::update(std::span<const std::uint8_t> piece) {
    if (!hash_ && head_.size() + piece.size() <= kKeyFileParseLimit) {
        head_.insert(head_.end(), piece.begin(), piece.end());
        return;
    }
    if (!hash_) {
        hash_ = Botan::HashFunction::create_or_throw("SHA-256");
        hash_->update(head_.data(), head_.size());
        // Swapping with an empty temporary gives up the buffer at once; clear() would keep its
        // memory.
        SecretBytes().swap(head_);
    }
    hash_->update(piece.data(), piece.size());
}

// Returns the whole file if it was small, otherwise its 32-byte digest. set_key_file takes 32
// bytes as the key itself, which matches what it computes when given a large file whole.
SecretBytes KeyFileReader::finish() {
    if (!hash_) return std::move(head_);
    SecretBytes digest(hash_->output_length());
    hash_->final(digest.data());
    hash_.reset();
    return digest;
}

// An empty password still sets this part, to the hash of no bytes, and so gives another composite
// key than no password at all.
void CompositeKey::set_password(std::span<const std::uint8_t> utf8) { password_ = secret_copy(sha256(utf8)); }

Result<void> CompositeKey::set_key_file(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return key_file_error("the key file is empty");
    try {
        if (bytes.size() > kKeyFileParseLimit) {
            key_file_ = secret_copy(sha256(bytes));
            return {};
        }
        // XML is tried before the size rules. Once the root is KeyFile, bad content is an error
        // and does not fall through to hashing the file, which would yield a wrong key without a
        // word.
        if (auto xml = xml_key_file(bytes)) {
            if (!*xml) return std::unexpected(xml->error());
            key_file_ = secret_copy(**xml);
            return {};
        }
        // 32 bytes are the key as it stands, 64 hex digits encode one, and anything else is
        // hashed: a 64-byte file with one non-hex character takes the last path.
        if (bytes.size() == 32) {
            key_file_ = secret_copy(bytes);
        } else if (bytes.size() == 64 && is_hex(bytes)) {
            SecretBytes key(32);
            Botan::hex_decode(key.data(), reinterpret_cast<const char*>(bytes.data()), bytes.size(), false);
            key_file_ = std::move(key);
        } else {
            key_file_ = secret_copy(sha256(bytes));
        }
    } catch (const std::exception&) {
        return key_file_error("the key file could not be read");
    }
    return {};
}

// The order is part of the format: password first, then key file. A part that was not set adds
// nothing, so a password alone gives the SHA-256 of its stored SHA-256.
SecretBytes CompositeKey::raw() const {
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    if (password_) hash->update(password_->data(), password_->size());
    if (key_file_) hash->update(key_file_->data(), key_file_->size());
    SecretBytes out(hash->output_length());
    hash->final(out.data());
    return out;
}

}  // namespace kdbx
