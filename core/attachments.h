// Attachments of an entry: named byte strings kept in the vault's shared pool of binaries.
#pragma once

#include "core/errors.h"
#include "core/vault_file.h"

#include <string_view>

namespace core {

// A copy of the attachment's bytes; the caller owns (and wipes) it.
CoreResult<kdbx::SecureBytes> attachment_get(const Vault& vault, const kdbx::Uuid& entry, std::string_view name);
// Adds the attachment, or replaces the one of that name; the former state becomes a version.
CoreResult<void> attachment_set(Vault& vault, const kdbx::Uuid& entry, std::string_view name,
                                kdbx::SecureBytes bytes);
CoreResult<void> attachment_delete(Vault& vault, const kdbx::Uuid& entry, std::string_view name);

// Drops the pool binaries that no entry or history version refers to and renumbers the
// references, so that removed attachment bytes do not stay in the file.
void binaries_compact(kdbx::Database& db);

// The pool index of a binary with these bytes, appended (protected) when there is none yet.
std::uint32_t binaries_intern(kdbx::Database& db, kdbx::SecureBytes bytes);

}  // namespace core
