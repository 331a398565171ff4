#include "core/search.h"

#include "core/normalize.h"
#include "core/unicode.h"

#include <botan/mem_ops.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <numeric>
#include <span>
#include <unordered_map>

namespace core {
namespace {

// Whether a word of the normalised title (cut at every non-word character) is at least as long
// as the term and begins with it.
bool word_starts_with(std::string_view title, std::string_view term) {
    std::size_t word_start = 0;
    for (std::size_t i = 0; i <= title.size();) {
        const std::size_t at = i;
        bool cut = i == title.size();
        if (!cut) {
            const char32_t c = utf8_next(title, i);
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

// How common a byte is in normalised vault texts (lower-case letters in English and Portuguese
// order, digits, URL and e-mail punctuation); bytes not listed count as rare.
constexpr std::array<std::uint8_t, 256> kByteFrequency = [] {
    std::array<std::uint8_t, 256> rank{};
    const std::string_view common = "zqjxkvbywgpfmucdlhrsnioate";  // rarest first
    for (std::size_t i = 0; i < common.size(); ++i) rank[static_cast<unsigned char>(common[i])] = static_cast<std::uint8_t>(10 + i * 4);
    for (char d = '0'; d <= '9'; ++d) rank[static_cast<unsigned char>(d)] = 60;
    for (const char c : std::string_view("/.-_@:")) rank[static_cast<unsigned char>(c)] = 70;
    rank[' '] = 120;
    return rank;
}();

// Plain substring search. Candidates are found by the term's rarest byte and checked on their
// first and last bytes before the whole comparison, which keeps texts full of the term's
// common letters cheap.
std::size_t find_term(std::string_view text, std::string_view term) {
    const std::size_t m = term.size();
    if (m == 0) return 0;
    if (m > text.size()) return std::string_view::npos;
    std::size_t anchor = 0;
    for (std::size_t k = 1; k < m; ++k)
        if (kByteFrequency[static_cast<unsigned char>(term[k])] < kByteFrequency[static_cast<unsigned char>(term[anchor])])
            anchor = k;
    const char rare = term[anchor];
    const char first = term[0];
    const char last = term[m - 1];
    const char* base = text.data();
    const char* p = base + anchor;                           // where the anchor byte may stand
    const char* end = base + (text.size() - m + 1) + anchor;  // the anchor of the last candidate
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, rare, static_cast<std::size_t>(end - p)));
        if (!p) break;
        const char* start = p - anchor;
        if (start[0] == first && start[m - 1] == last && std::memcmp(start, term.data(), m) == 0)
            return static_cast<std::size_t>(start - base);
        ++p;
    }
    return std::string_view::npos;
}

bool contains(std::string_view text, std::string_view term) { return find_term(text, term) != std::string_view::npos; }

// The normalised texts of the entry being scored, in the order of their weights, in one reused
// buffer with a NUL byte after each: title, user name, URL, each tag, group path, notes. The
// title comes first, and the others only when a term is not in it.
struct EntryTexts {
    static constexpr std::size_t kNone = std::string_view::npos;
    std::string buf;
    std::size_t title_end = kNone, username_end = kNone, url_end = kNone, tags_end = kNone, path_end = kNone;
    std::vector<std::pair<std::size_t, std::size_t>> tags;

    EntryTexts() = default;
    EntryTexts(const EntryTexts&) = delete;
    EntryTexts& operator=(const EntryTexts&) = delete;
    // The buffer has held the notes.
    ~EntryTexts() { Botan::secure_scrub_memory(buf.data(), buf.capacity()); }

    void reset(const kdbx::Entry& e, std::string_view normalized_path) {
        entry_ = &e;
        path_ = normalized_path;
        raw_title_ = raw_username_ = raw_url_ = raw_notes_ = {};
        // One pass over the fields instead of one look-up per key.
        for (const auto& f : e.strings) {
            const std::string_view key = f.key;
            switch (key.size()) {
            case 3: if (key == "URL") raw_url_ = f.value.view(); break;
            case 5:
                if (key == "Title") raw_title_ = f.value.view();
                else if (key == "Notes") raw_notes_ = f.value.view();
                break;
            case 8: if (key == "UserName") raw_username_ = f.value.view(); break;
            default: break;
            }
        }
        buf.clear();
        username_end = url_end = tags_end = path_end = kNone;
        tags.clear();
        whole_ = false;
        title_end = add(raw_title_);
    }

    // Whether every text is in the buffer.
    bool whole() const { return whole_; }
    // Normalises the texts after the title into the buffer.
    void complete() {
        if (whole_) return;
        whole_ = true;
        username_end = add(raw_username_);
        url_end = add(raw_url_);
        for_each_tag(entry_->tags, [&](std::string_view tag) {
            const std::size_t start = buf.size();
            tags.emplace_back(start, add(tag));
        });
        tags_end = buf.size();
        buf.append(path_);
        path_end = buf.size();
        buf += '\0';
        normalize_append(buf, raw_notes_);
    }

    std::string_view title() const { return std::string_view(buf).substr(0, title_end); }
    std::string_view slice(std::size_t from, std::size_t to) const {
        return std::string_view(buf).substr(from, to - from);
    }

private:
    std::size_t add(std::string_view raw) {
        normalize_append(buf, raw);
        const std::size_t end = buf.size();
        buf += '\0';
        return end;
    }

    const kdbx::Entry* entry_ = nullptr;
    std::string_view path_, raw_title_, raw_username_, raw_url_, raw_notes_;
    bool whole_ = false;
};

std::uint32_t title_weight(std::string_view title, std::string_view term) {
    if (title.starts_with(term)) return 100;
    return word_starts_with(title, term) ? 60 : 40;
}

// The normalised texts of an entry as the search index keeps them: all of them, already.
struct KeptTexts {
    std::string_view buf;
    std::size_t title_end, username_end, url_end, tags_end, path_end;
    std::span<const std::pair<std::size_t, std::size_t>> tags;

    bool whole() const { return true; }
    void complete() {}
    std::string_view title() const { return buf.substr(0, title_end); }
    std::string_view slice(std::size_t from, std::size_t to) const { return buf.substr(from, to - from); }
};

template <class Texts>
std::uint32_t term_weight(Texts& t, std::string_view term) {
    if (term.find('\0') == std::string_view::npos) {
        // The term cannot span a separator, and the texts stand in the order of their weights:
        // the first occurrence names the best text. The texts there are searched first; only a
        // term not among them needs the others, which are then searched together.
        std::size_t at = find_term(t.buf, term);
        if (at == std::string_view::npos && !t.whole()) {
            const std::size_t from = t.buf.size();
            t.complete();
            at = find_term(std::string_view(t.buf).substr(from), term);
            if (at != std::string_view::npos) at += from;
        }
        if (at == std::string_view::npos) return 0;
        if (at < t.title_end || term.empty()) return title_weight(t.title(), term);
        if (at < t.username_end) return 30;
        if (at < t.url_end) return 25;
        if (at < t.tags_end) return 20;
        if (at < t.path_end) return 10;
        return 5;
    }
    // A term holding a NUL byte: each text on its own.
    t.complete();
    if (contains(t.title(), term)) return title_weight(t.title(), term);
    if (contains(t.slice(t.title_end + 1, t.username_end), term)) return 30;
    if (contains(t.slice(t.username_end + 1, t.url_end), term)) return 25;
    for (const auto& [from, to] : t.tags)
        if (contains(t.slice(from, to), term)) return 20;
    if (contains(t.slice(t.tags_end, t.path_end), term)) return 10;
    if (contains(t.slice(t.path_end + 1, t.buf.size()), term)) return 5;
    return 0;
}

struct Hit {
    std::uint32_t score;
    std::string title;
    const kdbx::Entry* entry;
    const kdbx::Group* group;
    const std::vector<std::string>* path;
};

// The sum of the term weights of an entry that holds every term, else 0.
template <class Texts>
std::uint32_t entry_score(Texts& texts, const std::vector<std::string>& terms) {
    std::uint32_t score = 0;
    for (const auto& term : terms) {
        const std::uint32_t w = term_weight(texts, term);
        if (w == 0) return 0;
        score += w;
    }
    return score;
}

// Visits every searched group (not the recycle bin, nor a group with searching disabled, nor
// anything below them), parents before children: `visit(group, path, normalized_path)`, the
// path held in `paths` for as long as they are.
template <class Visit>
void walk_searched(const kdbx::Group& group, const std::optional<kdbx::Uuid>& bin,
                   std::deque<std::vector<std::string>>& paths, const std::string& normalized_path, Visit& visit) {
    const std::vector<std::string>& path = paths.back();
    visit(group, path, normalized_path);
    for (const auto& child : group.groups) {
        if (child.enable_searching == false) continue;  // unset counts as enabled
        if (bin && child.uuid == *bin) continue;
        std::vector<std::string> child_names = path;
        child_names.push_back(child.name);
        paths.push_back(std::move(child_names));
        std::string child_path = path.empty() ? std::string{} : normalized_path + "/";
        normalize_append(child_path, child.name);
        walk_searched(child, bin, paths, child_path, visit);
    }
}

// Walks the searched groups from the root, when the root itself is searched.
template <class Visit>
void walk_vault(const kdbx::Database& db, std::deque<std::vector<std::string>>& paths, Visit visit) {
    const auto bin = recycle_bin_find(db);
    if (db.root.enable_searching == false || (bin && db.root.uuid == *bin)) return;
    paths.emplace_back();  // the root's
    walk_searched(db.root, bin, paths, std::string{}, visit);
}

std::vector<std::string> query_terms(std::string_view query) {
    std::vector<std::string> terms;
    for (const auto piece : split_white_space(query)) terms.push_back(normalize_text(piece));
    return terms;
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

EntryListing search_listing(const Vault& vault, std::string_view query) {
    const std::vector<std::string> terms = query_terms(query);
    if (terms.empty()) return entry_listing(vault);

    EntryListing listing;
    std::vector<Hit> hits;
    EntryTexts texts;
    walk_vault(vault.db, listing.group_paths, [&](const kdbx::Group& group, const std::vector<std::string>& path,
                                                  const std::string& normalized_path) {
        for (const kdbx::Entry& entry : group.entries) {
            texts.reset(entry, normalized_path);
            if (const std::uint32_t score = entry_score(texts, terms))
                hits.push_back(Hit{score, std::string(texts.title()), &entry, &group, &path});
        }
    });
    std::vector<std::size_t> order(hits.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (hits[a].score != hits[b].score) return hits[a].score > hits[b].score;
        return hits[a].title < hits[b].title;
    });
    listing.entries.reserve(hits.size());
    for (std::size_t i : order) {
        ListedEntry listed = shown_fields(*hits[i].entry);
        listed.group = hits[i].group;
        listed.group_path = hits[i].path;
        listing.entries.push_back(listed);
    }
    return listing;
}

SearchIndex SearchIndex::build(const Vault& vault, const EntryListing& listing) {
    std::unordered_map<const kdbx::Entry*, std::uint32_t> place;
    place.reserve(listing.entries.size());
    for (std::size_t i = 0; i < listing.entries.size(); ++i)
        place.emplace(listing.entries[i].entry, static_cast<std::uint32_t>(i));
    // The texts in the order of the walk first.
    SearchIndex walked;
    std::deque<std::vector<std::string>> paths;
    EntryTexts texts;
    walk_vault(vault.db, paths, [&](const kdbx::Group& group, const std::vector<std::string>&,
                                    const std::string& normalized_path) {
        for (const kdbx::Entry& entry : group.entries) {
            const auto found = place.find(&entry);
            if (found == place.end()) continue;
            texts.reset(entry, normalized_path);
            texts.complete();
            walked.records_.push_back(Record{found->second, walked.text_.size(), texts.title_end, texts.username_end,
                                             texts.url_end, texts.tags_end, texts.path_end, texts.buf.size(),
                                             walked.tags_.size(), texts.tags.size()});
            walked.text_.insert(walked.text_.end(), texts.buf.begin(), texts.buf.end());
            walked.tags_.insert(walked.tags_.end(), texts.tags.begin(), texts.tags.end());
        }
    });
    // Then by normalised title, in the order of the walk where equal: a search's results of
    // equal scores keep this order, and a search reads the texts from first to last.
    std::vector<std::uint32_t> by_title(walked.records_.size());
    std::iota(by_title.begin(), by_title.end(), 0u);
    const auto title = [&](std::uint32_t i) {
        const Record& r = walked.records_[i];
        return std::string_view(walked.text_.data() + r.begin, r.title_end);
    };
    std::stable_sort(by_title.begin(), by_title.end(), [&](std::uint32_t a, std::uint32_t b) { return title(a) < title(b); });
    SearchIndex index;
    index.places_ = static_cast<std::uint32_t>(listing.entries.size());
    index.text_.reserve(walked.text_.size());
    index.tags_.reserve(walked.tags_.size());
    index.records_.reserve(walked.records_.size());
    for (const std::uint32_t i : by_title) {
        Record r = walked.records_[i];
        const auto text = walked.text_.begin() + static_cast<std::ptrdiff_t>(r.begin);
        const auto tags = walked.tags_.begin() + static_cast<std::ptrdiff_t>(r.tags_begin);
        r.begin = index.text_.size();
        r.tags_begin = index.tags_.size();
        index.text_.insert(index.text_.end(), text, text + static_cast<std::ptrdiff_t>(r.end));
        index.tags_.insert(index.tags_.end(), tags, tags + static_cast<std::ptrdiff_t>(r.tags_count));
        index.records_.push_back(r);
    }
    return index;
}

std::vector<std::uint32_t> SearchIndex::search(std::string_view query) const {
    const std::vector<std::string> terms = query_terms(query);
    std::vector<std::uint32_t> out;
    if (terms.empty()) {
        out.resize(places_);
        std::iota(out.begin(), out.end(), 0u);
        return out;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> hits;  // (score, place)
    for (const Record& r : records_) {
        KeptTexts texts{std::string_view(text_.data() + r.begin, r.end), r.title_end, r.username_end, r.url_end,
                        r.tags_end, r.path_end, std::span(tags_).subspan(r.tags_begin, r.tags_count)};
        if (const std::uint32_t score = entry_score(texts, terms)) hits.emplace_back(score, r.place);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    out.reserve(hits.size());
    for (const auto& hit : hits) out.push_back(hit.second);
    return out;
}

std::vector<EntrySummary> all_entries_listing(const Vault& vault, std::string_view query) {
    return summaries_of(search_listing(vault, query));
}

}  // namespace core
