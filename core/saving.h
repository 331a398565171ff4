// How a vault reaches its file: the one place that decides it. A save holds the folder's lock
// (VaultSave) for its whole length, looks at the file, merges in a version that another program
// wrote since this one last read or wrote it (the ties of time decided by FileStates), writes,
// and tries again when the file changed during the write; a written file is read back.
#pragma once

#include "core/errors.h"
#include "core/file_states.h"
#include "core/merge.h"
#include "core/vault_file.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>

namespace core {

// What this program knows of the open vault's file, which a save compares with and updates.
struct KnownFile {
    // The hash of the file's bytes as last read or written; once saved, that of the bytes written.
    FileHash& hash;
    // The states of the objects the file held, for the ties of the merge.
    FileStates& states;
    // The vault changed since it was last read or written.
    bool unsaved = false;
};

// The step at which a save stopped; nothing was written then.
enum class SaveStep {
    Begin,         // the folder could not be locked or the path names no file
    Read,          // the file could not be read (`error.io`)
    OpenChanged,   // the file changed elsewhere and the new version could not be opened
    Merge,         // the new version could not be merged in
    Write,         // the vault could not be serialised or its file written
    ReadBack,      // the file written could not be read back (`error.io`)
    KeptChanging,  // the file changed during every write
};

struct SaveFailure {
    SaveStep step = SaveStep::Write;
    CoreError error;
};

// Saves the open vault to `path`, merging in every version other programs wrote since `known`
// was last brought up to date (the vault's derived key is used again to open them and to write
// while the credentials and key derivation stay). Answers what those merges brought, summed,
// or nothing when none was merged.
std::expected<std::optional<MergeCounts>, SaveFailure> save_vault(Vault& vault, const std::filesystem::path& path,
                                                                  const Credentials& key, KnownFile known);

// Writes serialised vault bytes to `path` as saving does (see VaultSave), whatever the file holds:
// through a temporary file beside it, the previous file kept as ".bak", its permission bits,
// owner and group kept, through a symbolic link.
CoreResult<FileHash> vault_write_bytes(std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

}  // namespace core
