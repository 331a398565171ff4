/*
 * Finds the vault entries a scanned account probably belongs to. otp_account_candidates reduces
 * the account's issuer and name to comparable keys, scores each listed entry with
 * account_entry_score, sorts the hits and decides whether the best is clear enough to suggest.
 * Scoring compares titles, usernames and the site name that registrable_domain derives from the
 * entry's URL. The public suffix list behind that step is the only shared state, loaded once on
 * first need.
 */
#include "core/otp_match.h"

#include "core/library_symbols.h"
#include "core/normalize.h"
#include "core/unicode.h"
#include "core/url.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <libpsl.h>

#include <algorithm>
#include <cstdio>

namespace core {
namespace {

// libpsl is loaded when a site is first looked up: most runs never need it, and every run
// would pay for loading it and the libraries it needs. It stays loaded for the process's life.
struct SuffixList {
    // Null means that no list is available; test it before calling through the function pointer.
    const psl_ctx_t* ctx = nullptr;
    decltype(&psl_registrable_domain) registrable_domain = nullptr;
};

// The library handle is not closed, because the returned pointers lead into the library. Any
// failure gives an empty SuffixList, and lookups then go on without registrable domains.
SuffixList load_suffix_list() {
    void* lib = dlopen("libpsl.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "quillmar: cannot load libpsl.so.5: %s\n", dlerror());
        return {};
    }
    decltype(&psl_latest) latest = nullptr;
    decltype(&psl_builtin) builtin = nullptr;
    SuffixList list;
    // One missing function discards the whole list, so a half-filled one is never returned.
    if (!take_symbol(lib, "psl_latest", latest) || !take_symbol(lib, "psl_builtin", builtin) ||
        !take_symbol(lib, "psl_registrable_domain", list.registrable_domain)) {
        std::fprintf(stderr, "quillmar: libpsl.so.5 lacks its lookup functions\n");
        return {};
    }
    // The system's copy of the public suffix list, else the one built into libpsl.
    const psl_ctx_t* system = latest(nullptr);
    list.ctx = system ? system : builtin();
    return list;
}

// The static is initialised once, even with several threads calling, and a failed load is not
// tried again.
const SuffixList& suffix_list() {
    static const SuffixList list = load_suffix_list();
    return list;
}

// Addresses are kept from the suffix lookup, which would cut them at their dots like names. A
// leading bracket marks an IPv6 host in URL form; the 16-byte buffer fits either family.
bool is_ip_address(const std::string& host) {
    if (host.starts_with('[')) return true;
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// An empty text is contained in every other, so callers must rule out empty keys first.
bool contains_either(std::string_view a, std::string_view b) {
    return a.find(b) != std::string_view::npos || b.find(a) != std::string_view::npos;
}

std::string lower_trimmed(std::string_view text) { return to_lower_unicode(trim_unicode(text)); }

}  // namespace

// Accepts bare hosts as well as http and https URLs. "Login.Example.co.uk." gives host
// "login.example.co.uk" and registrable domain "example.co.uk". The latter stays unset for IP
// addresses, for a host that is itself a public suffix, and when no list could be loaded.
std::optional<SiteDomain> registrable_domain(std::string_view url) {
    const std::string_view trimmed = trim_unicode(url);
    if (trimmed.empty()) return std::nullopt;
    const std::string text = trimmed.find("://") != std::string_view::npos ? std::string(trimmed)
                                                                           : "https://" + std::string(trimmed);
    const auto parsed = parse_url(text);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host) return std::nullopt;
    std::string host = *parsed->host;
    while (host.ends_with('.')) host.pop_back();
    host = ascii_lower(host);
    SiteDomain site{host, std::nullopt};
    if (!host.empty() && !is_ip_address(host)) {
        if (const SuffixList& psl = suffix_list(); psl.ctx) {
            if (const char* domain = psl.registrable_domain(psl.ctx, host.c_str())) site.registrable = std::string(domain);
        }
    }
    return site;
}

// Expects `issuer_key` from search_key and `name` from lower_trimmed. Gives 3 for issuer and name,
// 2 for the issuer alone, 1 for the name alone when the account has no issuer, and nothing
// otherwise.
std::optional<unsigned> account_entry_score(std::string_view issuer_key, std::string_view name,
                                            const EntrySummary& entry) {
    const std::string title_key = search_key(entry.title);
    std::string site_key;
    if (const auto site = registrable_domain(entry.url)) {
        const std::string& base = site->registrable ? *site->registrable : site->host;
        // Keeps the first label: "example.co.uk" becomes "example". A host without a dot is used
        // whole.
        site_key = search_key(std::string_view(base).substr(0, base.find('.')));
    }
    const bool issuer_match =
        !issuer_key.empty() && ((!title_key.empty() && contains_either(title_key, issuer_key)) ||
                                (!site_key.empty() && contains_either(site_key, issuer_key)));
    // Decided before comparing, or an empty name would match every entry without a username.
    if (name.empty()) return issuer_match ? std::optional<unsigned>(2) : std::nullopt;
    const bool name_match = lower_trimmed(entry.username) == name;
    if (issuer_match) return name_match ? 3u : 2u;
    // With an issuer that does not match, an equal name counts for nothing, since people use one
    // address on many sites.
    if (name_match && issuer_key.empty()) return 1u;
    return std::nullopt;
}

AccountMatches otp_account_candidates(const Vault& vault, const OtpAccount& account) {
    const std::string issuer_key = search_key(account.issuer);
    const std::string name = lower_trimmed(account.name);
    struct Candidate {
        // Points into `listed`, which therefore must not grow or shrink once candidates exist.
        EntrySummary* summary;
        unsigned score;
        std::string title;  // lower-cased
    };
    std::vector<EntrySummary> listed = entry_list_all(vault);
    std::vector<Candidate> candidates;
    for (auto& summary : listed) {
        if (const auto score = account_entry_score(issuer_key, name, summary)) {
            candidates.push_back(Candidate{&summary, *score, to_lower_unicode(summary.title)});
        }
    }
    // Equal scores and titles keep the order of entry_list_all.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.title < b.title;
    });

    AccountMatches matches;
    // A lone candidate needs an issuer match. Among several, only a single 3 is clear enough:
    // scores 3, 2, 2 suggest the first, while 3, 3 or 2, 2 suggest none.
    if (candidates.size() == 1) matches.suggested = candidates[0].score >= 2;
    else if (candidates.size() >= 2) matches.suggested = candidates[0].score == 3 && candidates[1].score <= 2;
    if (matches.suggested) {
        // Must come before the summaries are moved out below, as it needs the identifier. Secrets
        // are compared rather than URLs, so a different label still counts as the same account.
        const auto detail = entry_detail(vault, candidates[0].summary->id);
        if (detail && detail->otp) matches.already = otp_same_secret(detail->otp->view(), account.url.view());
    }
    for (std::size_t i = 0; i < candidates.size() && i < 5; ++i) matches.entries.push_back(std::move(*candidates[i].summary));
    return matches;
}

}  // namespace core
