/*
 * Creates and looks up the data of the in-memory model: identifiers, timestamps, entry fields and
 * a new database. Database::fresh builds on the others, taking its root group's identifier from
 * Uuid::random and its times from now_seconds. Entry's lookups scan the field list in order, so
 * where a key occurs twice, reading, setting and removing all act on the first one.
 */
#include "kdbx/model.h"

#include <botan/system_rng.h>
#include <fmt/format.h>

#include <algorithm>

namespace kdbx {

Uuid Uuid::random() {
    Uuid id;
    Botan::system_rng().randomize(id.bytes.data(), id.bytes.size());
    // Sets the version and variant bits and leaves the other 122 random: a byte 0xFF becomes 0x4F
    // here and 0xBF below.
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

bool Uuid::is_nil() const {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string Uuid::to_hex() const {
    std::string out;
    out.reserve(32);
    for (auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

std::string Uuid::to_string() const {
    const std::string hex = to_hex();
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                       hex.substr(16, 4), hex.substr(20));
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    std::string hex;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A hyphen is skipped only at its place in a 36-character text; anywhere else it fails the
        // digit test.
        if (c == '-' && (i == 8 || i == 13 || i == 18 || i == 23) && text.size() == 36) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        hex += c;
    }
    // Also rejects 36-character texts lacking some hyphens, which leave 33 to 36 digits.
    if (hex.size() != 32) return std::nullopt;
    Uuid id;
    for (std::size_t i = 0; i < 16; ++i)
        id.bytes[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
    return id;
}

Time now_seconds() {
    return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

Times Times::fresh() {
    Times t;
    const Time now = now_seconds();
    // The expiry is set too, but has no effect while `expires` keeps its default of false.
    t.creation = t.last_access = t.expiry = t.location_changed = now;
    t.last_modification = now;
    return t;
}

const StringField* Entry::field(std::string_view key) const {
    for (const auto& f : strings)
        if (f.key == key) return &f;
    return nullptr;
}

StringField* Entry::field(std::string_view key) {
    for (auto& f : strings)
        if (f.key == key) return &f;
    return nullptr;
}

// A missing field and an empty value look alike here; field() tells them apart.
std::string_view Entry::get(std::string_view key) const {
    const StringField* f = field(key);
    return f ? f->value.view() : std::string_view{};
}

void Entry::set(std::string_view key, std::string_view value, bool protect) {
    if (StringField* f = field(key)) {
        f->value = SecureString(value);
        f->protect = protect;
        return;
    }
    // Appending may reallocate the list, which invalidates pointers obtained from field().
    strings.push_back(StringField{std::string(key), SecureString(value), protect});
}

bool Entry::remove(std::string_view key) {
    auto it = std::find_if(strings.begin(), strings.end(),
                           [&](const StringField& f) { return f.key == key; });
    if (it == strings.end()) return false;
    strings.erase(it);
    return true;
}

Database Database::fresh(FormatSettings format) {
    Database db;
    db.format = format;
    db.root.uuid = Uuid::random();
    db.root.times = Times::fresh();
    db.meta.settings_changed = now_seconds();
    db.meta.database_name_changed = now_seconds();
    db.meta.memory_protection = MemoryProtection{};
    db.meta.history_max_items = 10;
    db.meta.history_max_size = 6 * 1024 * 1024;
    db.meta.maintenance_history_days = 365;
    // No recycle bin group exists yet: recycle_bin_uuid stays absent.
    db.meta.recycle_bin_enabled = true;
    return db;
}

}  // namespace kdbx
