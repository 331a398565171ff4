// Ranking the vault's entries against one scanned authenticator account: its issuer against
// the entry's title and the site of its URL (by registrable domain), its name against the
// entry's user name.
#pragma once

#include "core/entries.h"
#include "core/otp.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

struct AccountMatches {
    std::vector<EntrySummary> entries;  // at most 5, best first
    bool suggested = false;                      // the first entry is a confident suggestion
    bool already = false;                        // and its "otp" field carries the same secret
};

struct SiteDomain {
    std::string host;                        // lower-cased
    std::optional<std::string> registrable;  // one label and the public suffix
};

std::optional<SiteDomain> registrable_domain(std::string_view url);

// 1 to 3, or none when the entry does not match. `issuer_key` is the search key of the
// account's issuer, `name` the account's name trimmed and lower-cased.
std::optional<unsigned> account_entry_score(std::string_view issuer_key, std::string_view name,
                                            const EntrySummary& entry);

AccountMatches otp_account_candidates(const Vault& vault, const OtpAccount& account);

}  // namespace core
