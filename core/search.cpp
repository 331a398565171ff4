#include "core/search.h"

#include "core/normalize.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace core {
namespace {

bool starts_with_term(std::string_view text, std::string_view term) { return text.starts_with(term); }

char32_t decode(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    const std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t c = lead & (len == 4 ? 0x07u : len == 3 ? 0x0Fu : 0x1Fu);
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    i += len;
    return c;
}

// Whether a word of the normalised title (cut at every non-word character) is at least as long
// as the term and begins with it.
bool word_starts_with(std::string_view title, std::string_view term) {
    std::size_t word_start = 0;
    for (std::size_t i = 0; i <= title.size();) {
        const std::size_t at = i;
        const bool cut = i == title.size() || !is_word_char(decode(title, i));
        if (cut) {
            const std::string_view word = title.substr(word_start, at - word_start);
            if (word.size() >= term.size() && word.compare(0, term.size(), term) == 0) return true;
            if (at == title.size()) break;
            word_start = i;
        }
    }
    return false;
}

bool contains(std::string_view text, std::string_view term) { return text.find(term) != std::string_view::npos; }

// Normalised texts of one entry, each computed at most once and only when a test needs it.
struct EntryTexts {
    const kdbx::Entry& entry;
    const std::string& path;
    std::string title;
    std::optional<std::string> username, url, notes;
    std::optional<std::vector<std::string>> tags;

    const std::string& get(std::optional<std::string>& slot, std::string_view key) {
        if (!slot) slot = normalize_text(entry.get(key));
        return *slot;
    }
    const std::vector<std::string>& get_tags() {
        if (!tags) {
            tags.emplace();
            for (const auto& tag : split_tags(entry.tags)) tags->push_back(normalize_text(tag));
        }
        return *tags;
    }
};

std::uint32_t term_weight(EntryTexts& t, std::string_view term) {
    if (starts_with_term(t.title, term)) return 100;
    if (word_starts_with(t.title, term)) return 60;
    if (contains(t.title, term)) return 40;
    if (contains(t.get(t.username, "UserName"), term)) return 30;
    if (contains(t.get(t.url, "URL"), term)) return 25;
    for (const auto& tag : t.get_tags())
        if (contains(tag, term)) return 20;
    if (contains(t.path, term)) return 10;
    if (contains(t.get(t.notes, "Notes"), term)) return 5;
    return 0;
}

struct Hit {
    std::uint32_t score;
    std::string title;
    EntrySummary summary;
};

void search_group(const kdbx::Group& group, const std::optional<kdbx::Uuid>& bin,
                  std::vector<std::string>& path, const std::string& normalized_path,
                  const std::vector<std::string>& terms, std::vector<Hit>& hits) {
    for (const auto& entry : group.entries) {
        EntryTexts texts{entry, normalized_path, normalize_text(entry.get("Title")), {}, {}, {}, {}};
        std::uint32_t score = 0;
        bool all = true;
        for (const auto& term : terms) {
            const std::uint32_t w = term_weight(texts, term);
            if (w == 0) { all = false; break; }
            score += w;
        }
        if (all) hits.push_back(Hit{score, std::move(texts.title), summary_of(entry, group, path, false)});
    }
    for (const auto& child : group.groups) {
        if (child.enable_searching == false) continue;  // unset counts as enabled
        if (bin && child.uuid == *bin) continue;
        path.push_back(child.name);
        const std::string child_path =
            normalized_path.empty() && path.size() == 1 ? normalize_text(child.name)
                                                        : normalized_path + "/" + normalize_text(child.name);
        search_group(child, bin, path, child_path, terms, hits);
        path.pop_back();
    }
}

}  // namespace

NameKey name_key(std::string_view name) { return NameKey{normalize_text(name), std::string(name)}; }

void sort_entry_views(std::vector<EntrySummary>& entries) {
    // Keys computed once per entry, then the entries permuted by a stable sort of indices.
    std::vector<NameKey> keys;
    keys.reserve(entries.size());
    for (const auto& e : entries) keys.push_back(NameKey{normalize_text(e.title), e.username});
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<EntrySummary> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i : order) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

std::vector<EntrySummary> all_entries_listing(const Vault& vault, std::string_view query) {
    std::vector<std::string> terms;
    for (const auto piece : split_white_space(query)) terms.push_back(normalize_text(piece));
    if (terms.empty()) return entry_list_all(vault);

    const kdbx::Database& db = vault.db;
    const auto bin = recycle_bin_find(db);
    std::vector<Hit> hits;
    if (db.root.enable_searching != false && !(bin && db.root.uuid == *bin)) {
        std::vector<std::string> path;
        search_group(db.root, bin, path, std::string{}, terms, hits);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.title < b.title;
    });
    std::vector<EntrySummary> out;
    out.reserve(hits.size());
    for (auto& hit : hits) out.push_back(std::move(hit.summary));
    return out;
}

}  // namespace core
