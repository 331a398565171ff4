/*
 * Checks how a scanned two-factor account is paired with entries already in a vault, from the
 * lowest step to the whole search. The first table reduces an entry's URL to a host and a
 * registrable domain, and the second turns issuer, name and entry into a score of 1 to 3 or no
 * match. The last test runs the search over small vaults. Scores decide both the order of the
 * candidates and whether one is suggested, so a change in scoring shows in the second and third
 * tests alike.
 */
#include "core/otp_match.h"

#include "core/normalize.h"
#include "core/unicode.h"
#include "kdbx/tree.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

// The returned reference points into the group's entry vector, and a later add to the same group
// may move that storage, so use it before adding again.
struct Builder {
    Vault vault = vault_create_new("test", KdfParams{});

    kdbx::Entry& add(const std::string& title, const std::string& username, const std::string& url = "",
                     kdbx::Group* group = nullptr) {
        kdbx::Group& g = group ? *group : vault.db.root;
        kdbx::Entry e;
        e.uuid = kdbx::Uuid::random();
        e.set("Title", title, false);
        e.set("UserName", username, false);
        e.set("URL", url, false);
        g.entries.push_back(std::move(e));
        return g.entries.back();
    }
};

OtpAccount account(std::string issuer, std::string name, std::string url = "otpauth://totp/x?secret=JBSWY3DP") {
    return OtpAccount{std::move(issuer), std::move(name), kdbx::SecureString(url), true};
}

std::vector<std::string> titles(const AccountMatches& m) {
    std::vector<std::string> out;
    for (const auto& e : m.entries) out.push_back(e.title);
    return out;
}

TEST(RegistrableDomain, Table) {
    struct Case {
        std::string url;
        bool parsed;
        std::string host;
        std::optional<std::string> registrable;
    };
    // Outer blanks, trailing dots and upper case drop out of the host. A suffix such as co.uk
    // counts as one unit, which leaves acme.co.uk, while co.uk alone, an IP address or a single
    // label has a host but no registrable domain. The b\xC3\xBC literal is split because the c of
    // "cher" is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {"https://mail.acme.com/login", true, "mail.acme.com", "acme.com"},
        {"  Mail.ACME.co.uk.. ", true, "mail.acme.co.uk", "acme.co.uk"},
        {"http://a.b.example.com.au", true, "a.b.example.com.au", "example.com.au"},
        {"intranet", true, "intranet", std::nullopt},
        {"https://b\xC3\xBC" "cher.example.de/x", true, "b\xC3\xBC" "cher.example.de", "example.de"},
        {"https://host.unknowntld", true, "host.unknowntld", "host.unknowntld"},
        {"https://192.168.1.10/admin", true, "192.168.1.10", std::nullopt},
        {"https://[::1]:8080/", true, "[::1]", std::nullopt},
        {"co.uk", true, "co.uk", std::nullopt},
        {"ftp://files.acme.com", false, "", std::nullopt},
        {"", false, "", std::nullopt},
        {"   ", false, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto site = registrable_domain(c.url);
        ASSERT_EQ(site.has_value(), c.parsed) << c.url;
        if (!site) continue;
        EXPECT_EQ(site->host, c.host) << c.url;
        EXPECT_EQ(site->registrable, c.registrable) << c.url;
    }
}

TEST(AccountScore, Table) {
    struct Case {
        std::string issuer, name, title, username, url;
        std::optional<unsigned> score;
    };
    // With an issuer given, the title or the site must match it for 2 points, and an equal
    // username adds 1. A username without that match earns nothing, as the Other/carol row shows,
    // but with no issuer it scores 1 alone. An ftp URL loses just the site match, so "Acme files"
    // still gets 2 from its title.
    const Case cases[] = {
        {"Acme", "Alice", "ACME Mail", "  alice ", "", 3},
        {"Acme", "Alice", "Mail", "bob", "https://login.acme.co.uk", 2},
        {"Acme", "Alice", "Mail", "alice", "https://acme.example.com", std::nullopt},  // site key "example"
        {"Acme", "Alice", "Mail", "alice", "mail.acme.com", 3},  // no scheme: https:// in front
        {"Acme", "Alice", "Mail", "alice", "ftp://acme.com", std::nullopt},
        {"Acme", "Alice", "Acme files", "x", "ftp://acme.com", 2},
        {"AB", "", "Lab", "", "", 2},
        {"Acme Bank!", "", "acmebank", "", "", 2},
        {"", "carol", "Anything", "Carol", "", 1},
        {"Acme", "carol", "Other", "carol", "", std::nullopt},
        {"", "", "Anything", "", "", std::nullopt},
        {"Acme", "", "Other", "", "", std::nullopt},
        {"Acme", "", "", "", "https://www.acme.com", 2},
    };
    for (const auto& c : cases) {
        EntrySummary entry;
        entry.title = c.title;
        entry.username = c.username;
        entry.url = c.url;
        // The issuer and name go in already normalised, while the entry's fields go in raw, as "
        // alice " in the first row shows.
        EXPECT_EQ(account_entry_score(search_key(c.issuer), to_lower_unicode(trim_unicode(c.name)), entry), c.score)
            << c.issuer << "/" << c.name << " vs " << c.title << "/" << c.username << "/" << c.url;
    }
}

TEST(AccountCandidates, RankingAndSuggestion) {
    {
        Builder b;
        b.add("Acme", "alice");
        auto& binned = b.add("Acme Mail", "alice", "", kdbx::find_group(b.vault.db.root, *recycle_bin_find(b.vault.db)));
        (void)binned;
        const auto m = otp_account_candidates(b.vault, account("Acme", "alice"));
        EXPECT_EQ(titles(m), std::vector<std::string>{"Acme"});  // the bin's entry is never a candidate
        EXPECT_TRUE(m.suggested);
    }
    {
        Builder b;
        b.add("Anything", "carol");
        const auto m = otp_account_candidates(b.vault, account("", "carol"));
        EXPECT_EQ(m.entries.size(), 1u);
        EXPECT_FALSE(m.suggested);  // score 1 is never a confident suggestion
    }
    {
        Builder b;
        b.add("Acme one", "alice");
        b.add("Acme two", "alice");
        const auto m = otp_account_candidates(b.vault, account("Acme", "alice"));
        EXPECT_EQ(m.entries.size(), 2u);
        EXPECT_FALSE(m.suggested);  // two score-3 candidates
    }
    {
        Builder b;
        b.add("acme b", "x");
        b.add("Acme A", "y");
        b.add("Zeta", "alice", "https://acme.com");
        b.add("acme", "z");
        const auto m = otp_account_candidates(b.vault, account("Acme", "alice"));
        // Zeta scores 3 from its site and username. The other three score 2 and follow by title
        // without regard to case, not in the order they were added. One lone 3 is enough for a
        // suggestion.
        EXPECT_EQ(titles(m), (std::vector<std::string>{"Zeta", "acme", "Acme A", "acme b"}));
        EXPECT_TRUE(m.suggested);
    }
    {
        Builder b;
        for (int i = 0; i < 7; ++i) b.add("Acme " + std::to_string(7 - i), "other");
        // Letter case, the escaped padding here and the escaped blank in the scanned URL all drop
        // out, so both secrets compare as JBSWY3DP and the account counts as already stored.
        b.add("Acme", "alice").set("otp", "otpauth://totp/A?SECRET=jbswy3dp%3D%3D", true);
        const auto m = otp_account_candidates(b.vault, account("Acme", "alice", "otpauth://totp/x?secret=JBSW%20Y3DP"));
        // Eight entries match and five come back. The numbered ones were added from 7 down to 1,
        // so insertion order would not give this result.
        EXPECT_EQ(titles(m), (std::vector<std::string>{"Acme", "Acme 1", "Acme 2", "Acme 3", "Acme 4"}));
        EXPECT_TRUE(m.suggested);
        EXPECT_TRUE(m.already);
    }
    {
        Builder b;
        auto& e = b.add("Acme", "alice");
        e.set("TimeOtp-Secret-Base32", "JBSWY3DP", true);
        const auto m = otp_account_candidates(b.vault, account("Acme", "alice"));
        EXPECT_TRUE(m.suggested);
        EXPECT_FALSE(m.already);  // only the "otp" field is compared
    }
}

}  // namespace
}  // namespace core
