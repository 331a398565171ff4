// The attachment commands: files are read before the session lock is taken and written after it
// is released, so no file transfer happens under the lock.
#include "app/change_and_save.h"
#include "app/command_rows.h"
#include "app/entry_text.h"
#include "app/local_vaults.h"
#include "core/files.h"
#include "core/attachments.h"
#include "core/entries.h"

#include <fmt/format.h>

#include <algorithm>

namespace app {

// Returns `name` unchanged while it is free, else puts a number before the last dot: with "a.txt"
// and "a (2).txt" taken, the result is "a (3).txt". Only the last extension counts, so "x.tar.gz"
// becomes "x.tar (2).gz", and a name without a dot gets the number at its end. The match is exact,
// case included. The loop ends because `taken` is finite and each number gives a different
// candidate.
std::string unique_attachment_name(const std::string& name, const std::vector<std::string>& taken) {
    auto used = [&](const std::string& candidate) {
        return std::find(taken.begin(), taken.end(), candidate) != taken.end();
    };
    std::string candidate = name;
    const auto dot = name.rfind('.');
    for (std::uint64_t n = 2; used(candidate); ++n) {
        candidate = dot == std::string::npos
                        ? fmt::format("{} ({})", name, n)
                        : fmt::format("{} ({}).{}", name.substr(0, dot), n, name.substr(dot + 1));
    }
    return candidate;
}

namespace {

// 64 MiB, that is 67,108,864 bytes.
constexpr std::uint64_t kAttachmentLimit = 64ull << 20;

// The path's last component as text; the default name when it has none.
std::string attachment_name(const std::string& path) {
    // A path that ends in a separator, such as "/home/docs/", has an empty filename and so falls
    // back to the default name.
    const std::filesystem::path name = std::filesystem::path(path).filename();
    if (name.empty() || name == "." || name == "..") return core::tr(core::texts::attachment_name);
    return path_to_text(name);
}

AppResult<std::string> attachment_add(AppState& app, std::string id, std::string path) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    // Reading comes before `change_and_save`, so a missing or oversized file fails without
    // touching the session.
    auto bytes = core::read_regular_file(path, kAttachmentLimit);
    if (!bytes) {
        if (bytes.error() == std::errc::file_too_large) {
            return app_fail(core::tr(core::texts::attachment_too_large));
        }
        return app_fail(error_to_string(bytes.error()));
    }
    const std::string file_name = attachment_name(path);
    // Choosing the free name and storing under it happen in one locked change; split in two,
    // another command could take the name in between. The callback moves `bytes` away, so it can
    // run only once.
    return change_and_save(app, [&](Session& s) -> AppResult<std::string> {
        auto detail = core::entry_detail(s.database, *entry);
        if (!detail) return core_fail(detail);
        std::vector<std::string> taken;
        taken.reserve(detail->attachments.size());
        for (auto& a : detail->attachments) taken.push_back(std::move(a.name));
        std::string name = unique_attachment_name(file_name, taken);
        auto added = core::attachment_set(s.database, *entry, name, std::move(*bytes));
        if (!added) return core_fail(added);
        return name;
    });
}

AppResult<void> attachment_export(AppState& app, std::string id, std::string name, std::string path) {
    // An export changes nothing and so bypasses `change_and_save`, which would otherwise record
    // the activity.
    app.touch();
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    // Only the copying runs under the lock; the copy outlives it, so the write below needs no
    // session.
    auto bytes = app.vault().read([&](Session& s) -> AppResult<kdbx::SecureBytes> {
        auto copy = core::attachment_get(s.database, *entry, name);
        if (!copy) return core_fail(copy);
        return std::move(*copy);
    });
    if (!bytes) return std::unexpected(bytes.error());
    // The copy is wiped (its whole capacity) when `bytes` is dropped, written or not.
    // The exported file is private (0600) like the vault it comes from.
    if (const auto ec = core::write_file_atomically(path, *bytes, 0600)) return app_fail(error_to_string(ec));
    return {};
}

AppResult<void> attachment_remove(AppState& app, std::string id, std::string name) {
    auto entry = parse_id(id);
    if (!entry) return std::unexpected(entry.error());
    return change_and_save(app, [&](Session& s) -> AppResult<void> {
        auto removed = core::attachment_delete(s.database, *entry, name);
        if (!removed) return core_fail(removed);
        return {};
    });
}

// The readers in each row must follow the order of the body's parameters, since their values are
// passed by position.
constexpr Command kRows[] = {
    {"attachment_add", A, declared<&attachment_add, State, Text<"id">, Path<"path">>},
    {"attachment_export", A, declared<&attachment_export, State, Text<"id">, Text<"name">, Path<"path">>},
    {"attachment_remove", S, declared<&attachment_remove, State, Text<"id">, Text<"name">>},
};

}  // namespace

std::span<const Command> attachment_commands() { return kRows; }

}  // namespace app
