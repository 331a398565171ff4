// The `entries` reply of the whole vault or of a search, written straight from the stored
// entries: the text of the core's summaries in their order, without making the summaries first.
#pragma once

#include "app/json/reply_writer.h"
#include "core/entries.h"
#include "core/search.h"
#include "core/vault_file.h"

#include <botan/secmem.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The reply's JSON text, or the writer's failure: of the listing's entries, and of the whole
// vault's list.
ReadResult<std::string> entry_list_text(const core::EntryListing& listing);
ReadResult<std::string> entry_list_text(const core::Vault& vault);

// The `entries` replies of a vault that stays as it was, from the texts of its entries written
// once: the whole vault's list is copied whole, and a search's results are copied entry by entry
// in the order the kept search index gives, instead of being written from the entries again.
// The texts are those `entry_list_text` writes, byte for byte, in memory wiped when freed as a
// reply's is; the search index, which holds the notes, keeps its own in the secret heap.
class ListingCache {
public:
    // Nothing when the list cannot be written: `entry_list_text` then answers the failure.
    static std::optional<ListingCache> build(const core::Vault& vault);
    std::string whole_text() const;
    std::string search_text(std::string_view query) const;

private:
    Botan::secure_vector<char> text_;  // the whole vault's list
    std::vector<std::size_t> ends_;                         // where each of its elements ends
    core::SearchIndex index_;
};

}  // namespace app
