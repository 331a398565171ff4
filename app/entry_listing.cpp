#include "app/entry_listing.h"

#include "app/replies.h"
#include "core/entries.h"

#include <botan/mem_ops.h>

#include <cstring>

namespace app {

namespace {

// Writes the listing's list into `out`; `ends`, when given, gets where each element ends.
void write_list(JsonOut& out, const core::EntryListing& listing, std::vector<std::size_t>* ends) {
    const auto& entries = listing.entries;
    const auto view = [](const core::ListedEntry& l) {
        const kdbx::Entry& e = *l.entry;
        return SummaryView{e.uuid, l.group->uuid, *l.group_path,     l.title,
                           l.username, l.url,     nullptr,           e.tags,
                           l.otp,  e.binaries.size(), e.times.last_modification, false};
    };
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
        if (ends) ends->push_back(out.size());
    }
    out.end_array();
}

}  // namespace

ReadResult<std::string> entry_list_text(const core::Vault& vault) { return entry_list_text(core::entry_listing(vault)); }

ReadResult<std::string> entry_list_text(const core::EntryListing& listing) {
    JsonOut out;
    write_list(out, listing, nullptr);
    return out.take();
}

std::optional<ListingCache> ListingCache::build(const core::Vault& vault) {
    const core::EntryListing listing = core::entry_listing(vault);
    ListingCache cache;
    cache.ends_.reserve(listing.entries.size());
    JsonOut out;
    write_list(out, listing, &cache.ends_);
    auto text = out.take();
    if (!text) return std::nullopt;
    cache.text_.assign(text->begin(), text->end());
    Botan::secure_scrub_memory(text->data(), text->size());
    cache.index_ = core::SearchIndex::build(vault, listing);
    return cache;
}

std::string ListingCache::whole_text() const { return std::string(text_.data(), text_.size()); }

std::string ListingCache::search_text(std::string_view query) const {
    const std::vector<std::uint32_t> places = index_.search(query);
    const auto element = [&](std::uint32_t i) {
        const std::size_t from = i == 0 ? 1 : ends_[i - 1] + 1;  // after the bracket or the comma
        return std::string_view(text_.data() + from, ends_[i] - from);
    };
    std::size_t bytes = 2 + (places.empty() ? 0 : places.size() - 1);
    for (const std::uint32_t i : places) bytes += element(i).size();
    std::string out;
    out.resize_and_overwrite(bytes, [&](char* p, std::size_t n) {
        char* at = p;
        *at++ = '[';
        for (std::size_t k = 0; k < places.size(); ++k) {
            if (k > 0) *at++ = ',';
            const std::string_view e = element(places[k]);
            std::memcpy(at, e.data(), e.size());
            at += e.size();
        }
        *at++ = ']';
        return n;
    });
    return out;
}

}  // namespace app
