#include "app/entry_listing.h"

#include "app/records.h"
#include "core/entries.h"
#include "core/normalize.h"
#include "kdbx/tree.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <tuple>
#include <vector>

namespace app {

ReadResult<std::string> entry_list_text(const core::Vault& vault) {
    // What the reply shows of one entry, with its normalised title for the order: taken in one
    // pass over the entries in the order they lie in memory, so that the writing, in list
    // order, reads these records and the texts and no longer the entries.
    struct Listed {
        std::string normalized_title;
        kdbx::Uuid id;
        const kdbx::Uuid* group;
        const std::vector<std::string>* path;
        std::string_view title;
        std::string_view username;
        std::string_view url;
        std::string_view tags;
        std::optional<kdbx::Time> modified;
        std::size_t attachments;
        bool otp;
    };
    // Entries are visited a group at a time: each group's path is kept once, not per entry.
    std::deque<std::vector<std::string>> paths;
    std::vector<Listed> listed;
    listed.reserve(kdbx::count_entries(vault.db.root));
    core::for_each_entry_in_context(vault.db, [&](const kdbx::Entry& e, const kdbx::Group& g,
                                                  const std::vector<std::string>& path, bool in_bin) {
        if (in_bin) return;
        if (listed.empty() || listed.back().group != &g.uuid) paths.push_back(path);
        // Title, user name and address in one look at the fields; the first of a name counts,
        // as `Entry::get` finds it.
        static constexpr std::string_view kShown[] = {"Title", "UserName", "URL"};
        std::string_view shown[3];
        bool seen[3] = {};
        for (const auto& f : e.strings) {
            for (std::size_t k = 0; k < 3; ++k) {
                if (seen[k] || f.key != kShown[k]) continue;
                shown[k] = f.value.view();
                seen[k] = true;
                break;
            }
        }
        listed.push_back(Listed{core::normalize_text(shown[0]), e.uuid, &g.uuid, &paths.back(), shown[0], shown[1],
                                shown[2], e.tags, e.times.last_modification, e.binaries.size(),
                                core::has_otp_field(e)});
    });
    // The entry order (core/search.h): normalised title, then the user name as stored; stable.
    std::vector<const Listed*> order;
    order.reserve(listed.size());
    for (const auto& l : listed) order.push_back(&l);
    std::stable_sort(order.begin(), order.end(), [](const Listed* a, const Listed* b) {
        return std::tie(a->normalized_title, a->username) < std::tie(b->normalized_title, b->username);
    });

    const auto view = [](const Listed& l) {
        return SummaryView{l.id,  *l.group, *l.path, l.title, l.username,    l.url,
                           nullptr, l.tags,  l.otp,   l.attachments, l.modified, false};
    };
    JsonOut out;
    std::size_t bytes = 2;
    for (const auto& l : listed) bytes += summary_text_bytes(view(l));
    out.reserve(bytes);
    out.begin_array();
    // The records are read in another order than they were made in, and their texts lie
    // scattered: records some places ahead, and the texts of nearer ones, are fetched while one
    // is written.
    constexpr std::size_t kRecordsAhead = 16, kTextsAhead = 8;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + kRecordsAhead < order.size()) {
            const auto* record = reinterpret_cast<const char*>(order[k + kRecordsAhead]);
            for (std::size_t line = 0; line < sizeof(Listed); line += 64) __builtin_prefetch(record + line);
        }
        if (k + kTextsAhead < order.size()) {
            const Listed& next = *order[k + kTextsAhead];
            for (const std::string_view text : {next.title, next.username, next.url, next.tags})
                __builtin_prefetch(text.data());
        }
        write_summary(out, view(*order[k]));
    }
    out.end_array();
    return out.take();
}

}  // namespace app
