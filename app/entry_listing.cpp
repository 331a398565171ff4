#include "app/entry_listing.h"

#include "app/replies.h"
#include "core/entries.h"

namespace app {

ReadResult<std::string> entry_list_text(const core::Vault& vault) { return entry_list_text(core::entry_listing(vault)); }

ReadResult<std::string> entry_list_text(const core::EntryListing& listing) {
    const auto& entries = listing.entries;
    const auto view = [](const core::ListedEntry& l) {
        const kdbx::Entry& e = *l.entry;
        return SummaryView{e.uuid, l.group->uuid, *l.group_path,     l.title,
                           l.username, l.url,     nullptr,           e.tags,
                           l.otp,  e.binaries.size(), e.times.last_modification, false};
    };
    JsonOut out;
    std::size_t bytes = 2;
    for (const auto& l : entries) bytes += summary_text_bytes(view(l));
    out.reserve(bytes);
    out.begin_array();
    // The entries are read in list order, not in the order they lie in memory: those some
    // places ahead, and the texts of nearer ones, are fetched while one is written.
    constexpr std::size_t kEntriesAhead = 16, kTextsAhead = 8;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (k + kEntriesAhead < entries.size()) {
            const auto* entry = reinterpret_cast<const char*>(entries[k + kEntriesAhead].entry);
            for (std::size_t line = 0; line < sizeof(kdbx::Entry); line += 64) __builtin_prefetch(entry + line);
        }
        if (k + kTextsAhead < entries.size()) {
            const core::ListedEntry& next = entries[k + kTextsAhead];
            for (const std::string_view text : {next.title, next.username, next.url, std::string_view(next.entry->tags)})
                __builtin_prefetch(text.data());
        }
        write_summary(out, view(entries[k]));
    }
    out.end_array();
    return out.take();
}

}  // namespace app
