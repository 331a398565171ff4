#include "core/search.h"

#include "core/normalize.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <numeric>

namespace core {
namespace {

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
        bool cut = i == title.size();
        if (!cut) {
            const char32_t c = decode(title, i);
            cut = c < 0x80 ? !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                           : !is_word_char(c);
        }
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

// Normalised texts of the entry being scored, each computed at most once and only when a test
// needs it. The buffers are reused from entry to entry.
struct EntryTexts {
    const kdbx::Entry* entry = nullptr;
    const std::string* path = nullptr;
    std::string_view raw_username, raw_url, raw_notes;
    std::string title, username, url, notes;
    std::vector<std::string> tags;
    std::size_t tag_count = 0;
    bool have_username = false, have_url = false, have_notes = false, have_tags = false;

    void reset(const kdbx::Entry& e, const std::string& group_path) {
        entry = &e;
        path = &group_path;
        std::string_view raw_title;
        raw_username = raw_url = raw_notes = {};
        // One pass over the fields instead of one look-up per key.
        for (const auto& f : e.strings) {
            const std::string_view key = f.key;
            switch (key.size()) {
            case 3: if (key == "URL") raw_url = f.value.view(); break;
            case 5:
                if (key == "Title") raw_title = f.value.view();
                else if (key == "Notes") raw_notes = f.value.view();
                break;
            case 8: if (key == "UserName") raw_username = f.value.view(); break;
            default: break;
            }
        }
        title.clear();
        normalize_append(title, raw_title);
        have_username = have_url = have_notes = have_tags = false;
    }
    static const std::string& get(std::string& slot, bool& have, std::string_view raw) {
        if (!have) {
            slot.clear();
            normalize_append(slot, raw);
            have = true;
        }
        return slot;
    }
    void load_tags() {
        if (have_tags) return;
        have_tags = true;
        tag_count = 0;
        for_each_tag(entry->tags, [&](std::string_view tag) {
            if (tag_count == tags.size()) tags.emplace_back();
            tags[tag_count].clear();
            normalize_append(tags[tag_count++], tag);
        });
    }
};

std::uint32_t term_weight(EntryTexts& t, std::string_view term) {
    // Every title test needs the term somewhere in the title.
    if (t.title.starts_with(term)) return 100;
    if (contains(t.title, term)) return word_starts_with(t.title, term) ? 60 : 40;
    if (contains(EntryTexts::get(t.username, t.have_username, t.raw_username), term)) return 30;
    if (contains(EntryTexts::get(t.url, t.have_url, t.raw_url), term)) return 25;
    t.load_tags();
    for (std::size_t i = 0; i < t.tag_count; ++i)
        if (contains(t.tags[i], term)) return 20;
    if (contains(*t.path, term)) return 10;
    if (contains(EntryTexts::get(t.notes, t.have_notes, t.raw_notes), term)) return 5;
    return 0;
}

struct Hit {
    std::uint32_t score;
    std::string title;
    const kdbx::Entry* entry;
    const kdbx::Group* group;
    const std::vector<std::string>* path;
};

void search_group(const kdbx::Group& group, const std::optional<kdbx::Uuid>& bin,
                  std::deque<std::vector<std::string>>& paths, const std::string& normalized_path,
                  const std::vector<std::string>& terms, EntryTexts& texts, std::vector<Hit>& hits) {
    const std::vector<std::string>& path = paths.back();
    for (const auto& entry : group.entries) {
        texts.reset(entry, normalized_path);
        std::uint32_t score = 0;
        bool all = true;
        for (const auto& term : terms) {
            const std::uint32_t w = term_weight(texts, term);
            if (w == 0) {
                all = false;
                break;
            }
            score += w;
        }
        if (all) hits.push_back(Hit{score, texts.title, &entry, &group, &path});
    }
    for (const auto& child : group.groups) {
        if (child.enable_searching == false) continue;  // unset counts as enabled
        if (bin && child.uuid == *bin) continue;
        std::vector<std::string> child_names = path;
        child_names.push_back(child.name);
        paths.push_back(std::move(child_names));
        std::string child_path = path.empty() ? std::string{} : normalized_path + "/";
        normalize_append(child_path, child.name);
        search_group(child, bin, paths, child_path, terms, texts, hits);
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
    std::vector<EntrySummary> out;
    if (db.root.enable_searching != false && !(bin && db.root.uuid == *bin)) {
        std::deque<std::vector<std::string>> paths(1);  // the group paths, kept while hits point to them
        EntryTexts texts;
        search_group(db.root, bin, paths, std::string{}, terms, texts, hits);
        std::vector<std::size_t> order(hits.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (hits[a].score != hits[b].score) return hits[a].score > hits[b].score;
            return hits[a].title < hits[b].title;
        });
        out.reserve(hits.size());
        for (std::size_t i : order) out.push_back(summary_of(*hits[i].entry, *hits[i].group, *hits[i].path, false));
    }
    return out;
}

}  // namespace core
