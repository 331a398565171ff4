// The health report: entries without a password, with a weak, shared or expired one, or not
// changed for two years, with counts, a score and the entries concerned, the worst first.
#pragma once

#include "core/entries.h"
#include "core/strength.h"
#include "core/vault_file.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace core {

enum class HealthIssue : std::uint8_t { Empty = 0, Weak = 1, Reused = 2, Expired = 3, Old = 4 };

// "empty", "weak", "reused", "expired" or "old".
std::string_view health_issue_name(HealthIssue issue);

struct HealthItem {
    EntrySummary entry;
    std::vector<HealthIssue> issues;  // ascending, each at most once
    StrengthClass strength = StrengthClass::VeryWeak;
    double bits = 0.0;
    std::uint32_t reused_with = 0;    // other examined entries with the same password
};

struct HealthReport {
    std::vector<HealthItem> items;
    std::uint32_t total = 0;
    std::uint32_t weak = 0;
    std::uint32_t reused = 0;
    std::uint32_t old = 0;
    std::uint32_t expired = 0;
    std::uint32_t empty = 0;
    std::uint32_t score = 100;
};

// An entry is old when its last change lies at least this long before the report (731 days).
inline constexpr std::int64_t kOldPasswordSeconds = 63'158'400;

HealthReport health_report(const Vault& vault, kdbx::Time now);
HealthReport health_report_call(const Vault& vault);

// SipHash-1-3 of the bytes under a key drawn once per process: equal passwords have equal
// fingerprints within one run, so they can be compared without being kept side by side.
std::uint64_t password_fingerprint(std::span<const std::uint8_t> bytes);
// SipHash-1-3: one compression round per 8-byte block, three finalisation rounds.
std::uint64_t siphash13(std::span<const std::uint8_t, 16> key, std::span<const std::uint8_t> bytes);

}  // namespace core
