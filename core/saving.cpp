#include "core/saving.h"

#include "core/files.h"
#include "core/vault_save.h"

namespace core {
namespace {

// Saves that find the file changed again during their write give up after this many tries.
constexpr int kSaveAttempts = 5;

std::unexpected<SaveFailure> stop(SaveStep step, CoreError error) {
    return std::unexpected(SaveFailure{step, std::move(error)});
}

// The tries of one save: `attempt` answers the hash of the bytes it wrote, or nothing when the
// file changed during the write and it is to be tried again; nothing when every try found that.
template <class Attempt>
auto until_written(Attempt&& attempt) -> decltype(attempt()) {
    for (int n = 0; n < kSaveAttempts; ++n) {
        auto written = attempt();
        if (!written || *written) return written;
    }
    return std::optional<FileHash>{};
}

}  // namespace

std::expected<std::optional<MergeCounts>, SaveFailure> save_vault(Vault& vault, const std::filesystem::path& path,
                                                                  const Credentials& key, KnownFile known) {
    // Other instances of this program wait for this save; other programs may still write the
    // file at any moment, so each of their versions is merged and the write tried again.
    auto save = VaultSave::begin(path);
    if (!save) return stop(SaveStep::Begin, save.error());
    std::optional<MergeCounts> report;
    std::optional<Sha256> merged;  // the last outside version merged in
    auto written = until_written([&]() -> std::expected<std::optional<FileHash>, SaveFailure> {
        // The file is hashed in pieces; only a version that is not ours is read again, as a
        // vault, and the commit then compares against that version.
        auto on_disk = save->read();
        if (!on_disk) return stop(SaveStep::Read, on_disk.error());
        if (*on_disk && **on_disk != known.hash && **on_disk != merged) {
            Sha256 hash{};
            auto other = vault_open_saved(*save, key, &vault.derived_key, &hash);
            if (!other) return stop(SaveStep::OpenChanged, other.error());
            if (*other) {  // nothing when the file went meanwhile: it is written anew
                // A tie of times goes to the file's version when ours is still what the file
                // held when last read or written: the other writer's change of the same second.
                known.states.before_merge(vault.db, known.unsaved);
                auto counts = vault_sync_merge(vault, (*other)->db, &known.states);
                if (!counts) return stop(SaveStep::Merge, counts.error());
                known.states.file_read((*other)->db);
                if (!report) report = MergeCounts{};
                report->created += counts->created;
                report->updated += counts->updated;
                report->moved += counts->moved;
                report->deleted += counts->deleted;
                merged = hash;
            }
        }
        // Written as a stream; the vault's derived key is used again while the credentials and
        // KDF settings stay.
        auto committed = vault_commit(*save, vault, key);
        if (!committed) return stop(SaveStep::Write, committed.error());
        return *committed;  // nothing: changed during the write, that version is merged too
    });
    if (!written) return std::unexpected(written.error());
    if (!*written) return stop(SaveStep::KeptChanging, CoreError::of(ErrorKind::Save));
    // The read-back proves the file is readable; the kept hash is that of the bytes written.
    if (auto back = read_regular_pieces(path, [](std::span<const std::uint8_t>) {}); !back)
        return stop(SaveStep::ReadBack, CoreError::io_error(back.error()));
    known.hash = **written;
    known.states.file_is_current();
    return report;
}

CoreResult<FileHash> vault_write_bytes(std::span<const std::uint8_t> bytes, const std::filesystem::path& target_path) {
    auto save = VaultSave::begin(target_path);
    if (!save) return fail(save.error());
    // Without a look before, only a change during the write itself makes it try again.
    auto written = until_written([&] { return save->commit(bytes); });
    if (!written) return fail(written.error());
    if (!*written) {
        return fail(CoreError::with_detail(ErrorKind::Save, tr(texts::kept_changing_while_written)));
    }
    return **written;
}

}  // namespace core
