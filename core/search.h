// The orders of entry and group lists, and the ranked search over the whole vault.
#pragma once

#include "core/entries.h"
#include "kdbx/secret_heap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace core {

// Entry order: normalised title, then the user name as stored, byte for byte; stable.
void sort_entry_views(std::vector<EntrySummary>& entries);

// The group-order key: (normalised name, name as stored).
struct NameKey {
    std::string normalized;
    std::string stored;
    friend auto operator<=>(const NameKey&, const NameKey&) = default;
};
NameKey name_key(std::string_view name);

// The entries matching every word of the query, best first. A query without words lists every
// entry outside the recycle bin in entry order.
std::vector<EntrySummary> all_entries_listing(const Vault& vault, std::string_view query);
// The same entries as listed entries, valid while the vault is unchanged.
EntryListing search_listing(const Vault& vault, std::string_view query);

// The normalised texts of every searched entry, kept between searches while the vault stays as
// it was: a search then reads them instead of normalising every entry again. It holds copies in
// the secret heap (the notes are among them) and no pointer into the vault, and names each entry
// by its place in the whole vault's listing.
class SearchIndex {
public:
    // `listing` is `entry_listing(vault)`.
    static SearchIndex build(const Vault& vault, const EntryListing& listing);
    // The places in the listing of the entries that `search_listing` gives, in its order.
    std::vector<std::uint32_t> search(std::string_view query) const;

private:
    struct Record {
        std::uint32_t place;
        // Where the entry's texts begin in `text_`, and where each ends from there.
        std::size_t begin, title_end, username_end, url_end, tags_end, path_end, end;
        std::size_t tags_begin, tags_count;  // its tags' spans in `tags_`
    };
    std::vector<char, kdbx::SecretAllocator<char>> text_;
    std::vector<std::pair<std::size_t, std::size_t>> tags_;
    std::vector<Record> records_;  // by normalised title, in the order of the walk where equal
    std::uint32_t places_ = 0;
};

}  // namespace core
