// One save of a vault file, from the look at the file on disk to the rename over it.
//
// For as long as it lives it holds an advisory lock on the file's folder (nothing is left
// behind in the folder), so that other instances of this program saving there wait. It
// removes the temporary files of this vault that interrupted saves left, writes the new bytes
// to a new temporary file beside the target, checks that the target is still the file last
// read and puts the new file in its place in one step (the file systems's exchange of two
// names where it has one), keeping the old file as "NAME.bak" (replaced whole, never through a
// link).
#pragma once

#include "core/errors.h"
#include "core/files.h"
#include "kdbx/byte_stream.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace core {

class VaultSave {
public:
    // Resolves symbolic links (the file they point to is saved), takes the folder's lock and
    // removes stale temporary files. "path has no file name" when there is no last component.
    static CoreResult<VaultSave> begin(const std::filesystem::path& target);

    // The hash of the file's bytes now, read in pieces, or nothing when there is no file.
    // `commit` compares against this.
    CoreResult<std::optional<Sha256>> read();
    // The same with the file read by `consume`, handed its descriptor: it reads the file to its
    // end and answers the hash of all its bytes (what the file is taken to be). False when there
    // is no file.
    using Reader = std::function<CoreResult<Sha256>(int fd)>;
    CoreResult<bool> read_through(const Reader& consume);

    // Writes `bytes` as the file's new content. Answers the hash of the bytes written, or
    // nothing (and changes nothing) when the file is no longer the one `read` saw. Without a
    // `read` before, the file is replaced whatever it holds.
    CoreResult<std::optional<Sha256>> commit(std::span<const std::uint8_t> bytes);
    // The same with the content written by `write`, which hands it to the sink it is given piece
    // by piece (the sink's failures are the file's write errors): it is never whole in memory.
    using Writer = std::function<CoreResult<void>(const kdbx::ByteSink&)>;
    CoreResult<std::optional<Sha256>> commit_from(const Writer& write);

    const std::filesystem::path& path() const { return path_; }

private:
    struct Look {
        bool exists = false;
        struct stat st {};
        Sha256 hash{};
    };
    VaultSave() = default;
    // `bytes` receives the content when given; without it the file is hashed in pieces.
    CoreResult<Look> look_at(const std::string& name, kdbx::SecureBytes* bytes) const;
    CoreResult<Look> look_through(const std::string& name, const Reader& consume) const;
    CoreResult<Look> look(kdbx::SecureBytes* bytes) const { return look_at(name_, bytes); }
    void remove_stale_temporaries() const;
    std::error_code replace_backup(const Look& now, std::span<const std::uint8_t> current) const;
    std::error_code rename_to_backup(const std::string& from) const;

    std::filesystem::path path_;
    std::string name_;
    Fd folder_;
    bool locked_ = false;
    std::optional<Look> seen_;
};

namespace detail {
// Whether saves put the new file in place by an exchange of names (on by default); the tests
// turn it off to take the path of file systems that have none.
void set_exchange_enabled(bool enabled);
// Runs `hook` in every save right before the new file takes the old one's place (none: nothing);
// the tests use it to change the file at the worst moment.
void set_before_replace(std::function<void()> hook);
// The backup as a copy, for file systems without hard links: `bytes` (the current content)
// written to a new temporary file with `mode`, flushed and renamed to `backup_name`.
std::error_code copy_backup(int folder, const std::string& name, const std::string& backup_name,
                            std::span<const std::uint8_t> bytes, mode_t mode);
}  // namespace detail

}  // namespace core
