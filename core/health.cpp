/*
 * Judges the passwords of all entries outside the recycle bin and builds a scored, ordered report.
 * entries_outside_bin pairs each summary with a pointer to its entry, and health_report then makes
 * two passes: the first measures strength and counts equal fingerprints, the second turns these
 * into issues. Reuse can only be told once every password has been counted. The pointers lead into
 * the vault, which must stay unchanged while the report is built.
 */
#include "core/health.h"

#include "core/search.h"
#include "core/siphash.h"
#include "core/unicode.h"

#include <botan/system_rng.h>

#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <unordered_map>

namespace core {
namespace {

// Drawn once per run, safely for concurrent first callers; std::random_device stands in
// should the system source fail, so that no exception leaves the report.
const Botan::secure_vector<std::uint8_t>& fingerprint_key() {
    // The key differs from run to run, so fingerprints can be compared only within one run and
    // must not be stored.
    static const Botan::secure_vector<std::uint8_t> key = [] {
        Botan::secure_vector<std::uint8_t> k(16);
        try {
            Botan::system_rng().randomize(k.data(), k.size());
        } catch (...) {
            std::random_device device;
            for (auto& b : k) b = static_cast<std::uint8_t>(device());
        }
        return k;
    }();
    return key;
}

struct ExaminedEntry {
    EntrySummary summary;
    const kdbx::Entry* entry = nullptr;
};

// The entries outside the recycle bin with their summaries, in entry order, from one walk of
// the tree; each password is then read in place rather than through one look-up per entry.
std::vector<ExaminedEntry> entries_outside_bin(const Vault& vault) {
    std::vector<EntrySummary> summaries;
    // An identifier names the first entry that has it, as a look-up by identifier would find.
    std::map<kdbx::Uuid, const kdbx::Entry*> by_id;
    for_each_entry_in_context(vault.db, [&](const kdbx::Entry& entry, const kdbx::Group& group,
                                            const std::vector<std::string>& path, bool in_bin) {
        // Entries in the bin are recorded too, so the first holder of an identifier wins wherever
        // it lies. emplace leaves an existing key alone, and every summary's identifier is sure to
        // be found below.
        by_id.emplace(entry.uuid, &entry);
        if (!in_bin) summaries.push_back(summary_of(entry, group, path, false));
    });
    sort_entry_views(summaries);
    std::vector<ExaminedEntry> listed;
    listed.reserve(summaries.size());
    for (auto& summary : summaries) {
        // The look-up has to come before the summary, and its identifier with it, is moved away.
        const kdbx::Entry* entry = by_id.at(summary.id);
        listed.push_back(ExaminedEntry{std::move(summary), entry});
    }
    return listed;
}

// Points into the listed vector, which must not grow or go away while these are in use. The
// fingerprint stays 0 for an empty password and is then not counted.
struct Examined {
    const ExaminedEntry* listed;
    std::uint64_t fingerprint = 0;
    bool empty = false;
    Strength strength;
};

}  // namespace

std::string_view health_issue_name(HealthIssue issue) {
    switch (issue) {
        case HealthIssue::Empty: return "empty";
        case HealthIssue::Weak: return "weak";
        case HealthIssue::Reused: return "reused";
        case HealthIssue::Expired: return "expired";
        case HealthIssue::Old: return "old";
    }
    return "empty";
}

std::uint64_t siphash13(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t> bytes) {
    SipHash13 hash(key);
    hash.update(bytes);
    return hash.finish();
}

std::uint64_t password_fingerprint(std::span<const std::uint8_t> bytes) {
    return siphash13(std::span<const std::uint8_t, 16>(fingerprint_key().data(), 16), bytes);
}

HealthReport health_report(const Vault& vault, kdbx::Time now) {
    const std::vector<ExaminedEntry> listed = entries_outside_bin(vault);
    std::vector<Examined> examined;
    examined.reserve(listed.size());
    std::unordered_map<std::uint64_t, std::uint32_t> filed;  // fingerprint -> entries with it
    for (const auto& item : listed) {
        // The model's field is read in place: no copy of the password is made.
        const std::string_view password = item.entry->get("Password");
        Examined e{&item, 0, false, {}};
        e.empty = password.empty();
        e.strength = strength_estimate(password);
        // Empty passwords are not filed, otherwise all entries without one would count as reusing
        // each other's.
        if (!e.empty) {
            e.fingerprint = password_fingerprint(
                std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
            ++filed[e.fingerprint];
        }
        examined.push_back(e);
    }

    HealthReport report;
    report.total = static_cast<std::uint32_t>(examined.size());
    for (const auto& e : examined) {
        const kdbx::Times& times = e.listed->entry->times;
        HealthItem item;
        // An empty password is reported as such and not also as weak, reused or old; it can still
        // be expired.
        if (e.empty) {
            item.issues.push_back(HealthIssue::Empty);
        } else {
            if (e.strength.strength <= StrengthClass::Weak) item.issues.push_back(HealthIssue::Weak);
            const std::uint32_t sharing = filed[e.fingerprint];
            // Equal fingerprints are taken as equal passwords. Three entries sharing one each get
            // reused_with = 2, the number of others.
            if (sharing > 1) {
                item.issues.push_back(HealthIssue::Reused);
                item.reused_with = sharing - 1;
            }
        }
        // The limit is inclusive: an entry whose expiry equals now has expired.
        if (times.expires && times.expiry <= now) item.issues.push_back(HealthIssue::Expired);
        // Age is measured from the entry's last modification, whichever field was changed. An
        // entry without that time is not called old.
        if (!e.empty && times.last_modification &&
            (now - *times.last_modification).count() >= kOldPasswordSeconds) {
            item.issues.push_back(HealthIssue::Old);
        }
        if (item.issues.empty()) continue;
        // An entry with several issues raises several counters but adds one item, so the counters
        // may sum to more than the number of items.
        for (HealthIssue issue : item.issues) {
            switch (issue) {
                case HealthIssue::Empty: ++report.empty; break;
                case HealthIssue::Weak: ++report.weak; break;
                case HealthIssue::Reused: ++report.reused; break;
                case HealthIssue::Expired: ++report.expired; break;
                case HealthIssue::Old: ++report.old; break;
            }
        }
        item.entry = e.listed->summary;
        item.strength = e.strength.strength;
        item.bits = e.strength.bits;
        report.items.push_back(std::move(item));
    }
    if (report.total > 0) {
        // The share of entries without issues, rounded down: one item among three entries gives
        // 200 / 3 = 66. Only a report with no items reaches 100.
        report.score = static_cast<std::uint32_t>(
            (static_cast<std::uint64_t>(report.total - report.items.size()) * 100) / report.total);
    }

    std::vector<std::pair<std::string, std::size_t>> keys;  // lower-cased title, position
    keys.reserve(report.items.size());
    for (std::size_t i = 0; i < report.items.size(); ++i) keys.emplace_back(to_lower_unicode(report.items[i].entry.title), i);
    // Sorts by first issue in the enum's order, then more issues first, then title; full ties keep
    // the listing order. front() is valid because entries without issues were skipped.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const HealthItem& x = report.items[a.second];
        const HealthItem& y = report.items[b.second];
        if (x.issues.front() != y.issues.front()) return x.issues.front() < y.issues.front();
        if (x.issues.size() != y.issues.size()) return x.issues.size() > y.issues.size();
        return a.first < b.first;
    });
    std::vector<HealthItem> ordered;
    ordered.reserve(keys.size());
    // The items are moved only now, since the comparison above reads them by their original
    // positions.
    for (const auto& key : keys) ordered.push_back(std::move(report.items[key.second]));
    report.items = std::move(ordered);
    return report;
}

// Supplies the current time; health_report takes it as a parameter, so one moment decides expiry
// and age for all entries.
HealthReport health_report_call(const Vault& vault) { return health_report(vault, kdbx::now_seconds()); }

}  // namespace core
