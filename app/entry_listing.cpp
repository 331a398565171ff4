#include "app/entry_listing.h"

#include "app/replies.h"
#include "core/entries.h"
#include "kdbx/helper_thread.h"
#include "kdbx/stack_scrub.h"

#include <botan/mem_ops.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <span>
#include <system_error>
#include <thread>

namespace app {

namespace {

// A list is written by one thread per this many elements, up to this many threads; the text of
// a list so written leaves this much room after it, as the writer's own buffer does, for the
// envelope the window puts around a reply in the same buffer. Lists shorter than kFewestSplit
// are written by one thread: at 10,000 entries two threads cost the command runner's whole
// process more than they saved (32.1 against 34.8 ms, 25 pairs).
constexpr std::size_t kElementsPerWriter = 4096;
constexpr std::size_t kFewestSplit = 16384;
constexpr std::size_t kMostWriters = 8;
constexpr std::size_t kEnvelopeRoom = 64;

// Runs `work(k)` for each k below `count`: k = 0 on this thread, the others on threads of their
// own, or here too when a thread cannot be started. `work` throws nothing. A thread of its own
// wipes its stack after, as it wrote the vault's texts.
template <class F>
void each_on_threads(std::size_t count, const F& work) {
    std::vector<std::jthread> helpers;
    std::size_t started = 1;
    try {
        helpers.reserve(count - 1);
        for (; started < count; ++started) {
            helpers.emplace_back([&work, started] {
                work(started);
                kdbx::scrub_stack_below();
            });
            kdbx::move_beside(helpers.back().native_handle());
        }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    for (std::size_t k = started; k < count; ++k) work(k);
    work(0);
}

// Writes the list of `entries` into `out`; `ends`, when given, gets where each element ends.
void write_list(JsonOut& out, std::span<const core::ListedEntry> entries, std::vector<std::size_t>* ends) {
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
    const std::span<const core::ListedEntry> entries(listing.entries);
    const std::size_t runs = std::min<std::size_t>(
        {kMostWriters, std::max(1u, std::thread::hardware_concurrency()), entries.size() / kElementsPerWriter});
    if (runs < 2 || entries.size() < kFewestSplit) {
        JsonOut out;
        write_list(out, entries, nullptr);
        return out.take();
    }
    // A long list is written in runs of its elements, each by a thread of its own; then each
    // thread copies its run into its place in the reply, so that the reply's fresh pages are
    // touched in parallel too.
    std::vector<std::string> parts(runs);
    std::vector<std::optional<std::string>> errors(runs);
    std::vector<std::exception_ptr> failures(runs);
    const struct Wipe {
        std::vector<std::string>& parts;
        ~Wipe() {
            for (auto& part : parts) Botan::secure_scrub_memory(part.data(), part.size());
        }
    } wipe{parts};
    each_on_threads(runs, [&](std::size_t k) {
        try {
            const std::size_t from = entries.size() * k / runs, to = entries.size() * (k + 1) / runs;
            JsonOut out;
            write_list(out, entries.subspan(from, to - from), nullptr);
            auto text = out.take();
            if (text) {
                parts[k] = std::move(*text);
            } else {
                errors[k] = std::move(text.error());
            }
        } catch (...) {
            failures[k] = std::current_exception();
        }
    });
    for (std::size_t k = 0; k < runs; ++k) {
        if (failures[k]) std::rethrow_exception(failures[k]);
        if (errors[k]) return read_fail(std::move(*errors[k]));
    }
    // "[" run "," run … "]", each run without its own brackets.
    std::vector<std::size_t> places(runs);
    std::size_t bytes = 1;
    for (std::size_t k = 0; k < runs; ++k) {
        places[k] = bytes;
        bytes += parts[k].size() - 2 + 1;
    }
    std::string text;
    text.reserve(bytes + kEnvelopeRoom);
    text.resize_and_overwrite(bytes, [](char*, std::size_t n) { return n; });
    each_on_threads(runs, [&](std::size_t k) {
        std::memcpy(text.data() + places[k], parts[k].data() + 1, parts[k].size() - 2);
        text[places[k] + parts[k].size() - 2] = k + 1 < runs ? ',' : ']';
    });
    text[0] = '[';
    return text;
}

std::optional<ListingCache> ListingCache::build(const core::Vault& vault) {
    const core::EntryListing listing = core::entry_listing(vault);
    ListingCache cache;
    cache.ends_.reserve(listing.entries.size());
    JsonOut out;
    write_list(out, listing.entries, &cache.ends_);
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
