// Small vaults for the vault-operation tests.
#pragma once

#include "core/entries.h"
#include "core/errors.h"
#include "core/groups.h"
#include "core/vault_file.h"
#include "kdbx/tree.h"

#include <gtest/gtest.h>

namespace core::test {

struct LanguageGuard {
    explicit LanguageGuard(bool portuguese = false) { set_language_flag(portuguese); }
    ~LanguageGuard() { set_language_flag(false); }
};

// A vault without recycle bin.
inline Vault bare_vault() {
    Vault v{kdbx::Database::fresh(kdbx::FormatSettings{}), std::nullopt, {}};
    v.db.root.name = "Root";
    return v;
}

inline EntryInput input(std::string title, std::string username = {}) {
    EntryInput in;
    in.title = std::move(title);
    in.username = std::move(username);
    return in;
}

inline kdbx::Uuid add_group(Vault& v, const kdbx::Uuid& parent, std::string name) {
    auto id = group_add_raw(v, parent, name);
    EXPECT_TRUE(id.has_value());
    return *id;
}

inline kdbx::Uuid add_entry(Vault& v, const kdbx::Uuid& group, EntryInput in) {
    auto id = entry_add(v, group, in);
    EXPECT_TRUE(id.has_value());
    return *id;
}

inline kdbx::Entry& entry_of(Vault& v, const kdbx::Uuid& id) { return *kdbx::find_entry(v.db.root, id); }
inline kdbx::Group& group_of(Vault& v, const kdbx::Uuid& id) { return *kdbx::find_group(v.db.root, id); }

// A time well in the past, to see whether an operation sets "now".
inline const kdbx::Time kPast = kdbx::Time{std::chrono::seconds{1'000'000'000}};

inline std::string message(const CoreError& e) { return core_error_display(e); }

// Every entry and group dated kPast, as if the vault had been read from a file made earlier.
inline void date_everything(Vault& v) {
    kdbx::for_each_entry_mut(v.db.root, [](kdbx::Entry& e, kdbx::Group&) {
        e.times.creation = e.times.location_changed = kPast;
        e.times.last_modification = kPast;
    });
    std::function<void(kdbx::Group&)> date = [&](kdbx::Group& g) {
        g.times.creation = g.times.location_changed = kPast;
        g.times.last_modification = kPast;
        for (auto& c : g.groups) date(c);
    };
    date(v.db.root);
}

}  // namespace core::test
