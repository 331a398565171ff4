/*
 * Builds vaults with chosen passwords and dates and checks which findings health_report gives, how
 * it counts and scores them, and in what order it lists the entries. Entry dates are set relative
 * to a fixed kNow that is also passed to the report, so the results do not depend on the clock.
 * The last test needs no vault: it checks password fingerprints and compares siphash13 with
 * Botan's implementation.
 */
#include "core/health.h"

#include "kdbx/tree.h"

#include <botan/mac.h>
#include <gtest/gtest.h>

#include <array>

#include <string>

namespace core {
namespace {

using std::chrono::seconds;

const kdbx::Time kNow = kdbx::Time(seconds(1'800'000'000));
// Strong enough to give no Weak finding, so entries that share it are reported as Reused alone.
const std::string kStrong = "correct-Horse-battery-9-staple!";

struct Builder {
    Vault vault = vault_create_new("test", KdfParams{});  // with a recycle bin

    // Writes the entry straight into the group so that a test can choose its times freely. The
    // returned reference points into the group's vector: use it before the next add to the same
    // group, which may move the elements.
    kdbx::Entry& add(const std::string& title, const std::string& password, kdbx::Group* group = nullptr) {
        kdbx::Group& g = group ? *group : vault.db.root;
        kdbx::Entry e;
        e.uuid = kdbx::Uuid::random();
        // Recent enough not to be Old unless a test sets another time.
        e.times.last_modification = kNow - seconds(10);
        e.set("Title", title, false);
        e.set("Password", password, true);
        g.entries.push_back(std::move(e));
        return g.entries.back();
    }
    // Looks the bin up afresh on each call, so no reference is kept while the tree grows. It
    // relies on the vault having a bin.
    kdbx::Group& bin() { return *kdbx::find_group(vault.db.root, *recycle_bin_find(vault.db)); }
};

std::vector<std::string> titles(const HealthReport& report) {
    std::vector<std::string> out;
    for (const auto& item : report.items) out.push_back(item.entry.title);
    return out;
}

TEST(Health, EmptyVaultAndRecycleBin) {
    Builder b;
    HealthReport report = health_report(b.vault, kNow);
    EXPECT_EQ(report.total, 0u);
    // With no entries there is no share to compute, and the score is the full 100.
    EXPECT_EQ(report.score, 100u);
    EXPECT_TRUE(report.items.empty());

    // Entries in the bin are not counted and do not make others reused.
    b.add("binned", "");
    b.add("binned twin", kStrong, &b.bin());
    b.add("live", kStrong);
    kdbx::Group sub;
    sub.uuid = kdbx::Uuid::random();
    sub.name = "below the bin";
    b.bin().groups.push_back(sub);
    // push_back stored a copy of sub, so the entry must go into the group in the tree and not into
    // the local variable.
    b.add("deep", kStrong, &b.bin().groups.back());
    // The first entry of the root is "binned", whose empty password would be a finding. Without
    // it, "live" is the one entry outside the bin; its two twins in and below the bin do not
    // count.
    b.vault.db.root.entries.erase(b.vault.db.root.entries.begin());
    report = health_report(b.vault, kNow);
    EXPECT_EQ(report.total, 1u);
    EXPECT_TRUE(report.items.empty());
    EXPECT_EQ(report.reused, 0u);
}

TEST(Health, FindingsAndCounts) {
    Builder b;
    for (const char* t : {"r1", "r2", "r3"}) b.add(t, kStrong);
    b.add("e1", "");
    b.add("e2", "").times.last_modification = kNow - seconds(kOldPasswordSeconds * 2);  // never Old
    kdbx::Entry& expired_empty = b.add("e3", "");
    expired_empty.times.expires = true;
    // An expiry equal to the present moment already counts as expired; "expires later" is one
    // second ahead and does not.
    expired_empty.times.expiry = kNow;
    // The age limit is inclusive: exactly kOldPasswordSeconds is Old, one second less is not.
    b.add("old", "Unique-Old-Password-42!").times.last_modification = kNow - seconds(kOldPasswordSeconds);
    b.add("young", "Unique-Young-Password-42!").times.last_modification = kNow - seconds(kOldPasswordSeconds - 1);
    // Without a modification time no age can be told, so the entry is not reported as Old.
    b.add("undated", "Unique-Undated-Password-42!").times.last_modification.reset();
    kdbx::Entry& later = b.add("expires later", "Unique-Later-Password-42!");
    later.times.expires = true;
    later.times.expiry = kNow + seconds(1);
    kdbx::Entry& unset = b.add("not set to expire", "Unique-Unset-Password-42!");
    // The expiry has passed, but times.expires is not set, so the date has no effect.
    unset.times.expiry = kNow - seconds(100);

    const HealthReport report = health_report(b.vault, kNow);
    EXPECT_EQ(report.total, 11u);
    EXPECT_EQ(report.empty, 3u);
    // Three for r1, r2 and r3. The empty passwords are equal too but are not counted as reused.
    EXPECT_EQ(report.reused, 3u);
    EXPECT_EQ(report.expired, 1u);
    EXPECT_EQ(report.old, 1u);
    EXPECT_EQ(report.weak, 0u);
    // Items are entries and not findings: e3 is both Empty and Expired yet appears once, so 3
    // reused, 3 empty and 1 old make 7.
    EXPECT_EQ(report.items.size(), 7u);
    EXPECT_EQ(report.score, 36u);  // 4 of 11 without findings

    std::map<std::string, const HealthItem*> by;
    for (const auto& item : report.items) by[item.entry.title] = &item;
    for (const char* t : {"r1", "r2", "r3"}) {
        EXPECT_EQ(by[t]->issues, std::vector<HealthIssue>{HealthIssue::Reused});
        // Counts the other entries with the same password: three share it, so each has 2.
        EXPECT_EQ(by[t]->reused_with, 2u);
        EXPECT_EQ(by[t]->strength, strength_estimate(kStrong).strength);
        EXPECT_DOUBLE_EQ(by[t]->bits, strength_estimate(kStrong).bits);
    }
    EXPECT_EQ(by["e1"]->issues, std::vector<HealthIssue>{HealthIssue::Empty});
    EXPECT_EQ(by["e1"]->reused_with, 0u);
    EXPECT_EQ(by["e2"]->issues, std::vector<HealthIssue>{HealthIssue::Empty});
    EXPECT_EQ(by["e3"]->issues, (std::vector<HealthIssue>{HealthIssue::Empty, HealthIssue::Expired}));
    EXPECT_EQ(by["old"]->issues, std::vector<HealthIssue>{HealthIssue::Old});
    EXPECT_EQ(by.count("young"), 0u);
    EXPECT_EQ(by.count("undated"), 0u);
    EXPECT_EQ(by.count("expires later"), 0u);
    EXPECT_EQ(by.count("not set to expire"), 0u);
}

TEST(Health, ScoreRoundsDown) {
    Builder b;
    b.add("weak", "abc");
    b.add("a", "Unique-A-Password-42!");
    b.add("b", "Unique-B-Password-42!");
    // Two of three entries are without findings: 66.67 percent, cut to 66.
    EXPECT_EQ(health_report(b.vault, kNow).score, 66u);
}

TEST(Health, OrderWorstFirst) {
    Builder b;
    b.add("Zed weak", "abc");
    // The two entries with "aaa" are both Weak and Reused, while "abc" and "xyz" occur once and
    // are Weak alone. The entries are added out of order so that the report has to sort them.
    b.add("b weak reused", "aaa");
    b.add("A weak reused", "aaa");
    b.add("reused", kStrong);
    b.add("reused too", kStrong);
    b.add("Old", "Unique-Old-Password-42!").times.last_modification = kNow - seconds(kOldPasswordSeconds);
    b.add("empty", "");
    b.add("Éclair weak", "xyz");
    const HealthReport report = health_report(b.vault, kNow);
    // Empty first; then Weak with two findings before Weak alone (titles lower-cased, byte-wise,
    // so "é" sorts after "z"); then Reused; then Old.
    EXPECT_EQ(titles(report), (std::vector<std::string>{"empty", "A weak reused", "b weak reused", "Zed weak",
                                                        "Éclair weak", "reused", "reused too", "Old"}));
    EXPECT_EQ(report.items[1].issues, (std::vector<HealthIssue>{HealthIssue::Weak, HealthIssue::Reused}));
    EXPECT_EQ(report.items[1].reused_with, 1u);
    EXPECT_EQ(health_issue_name(HealthIssue::Expired), "expired");
}

TEST(Health, Fingerprints) {
    // The span only views the characters, so the string must live until the call is done.
    const auto bytes = [](std::string_view s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
    EXPECT_EQ(password_fingerprint(bytes("hunter2")), password_fingerprint(bytes("hunter2")));
    EXPECT_NE(password_fingerprint(bytes("hunter2")), password_fingerprint(bytes("hunter3")));

    // Our SipHash-1-3 against Botan's, for every length around the 8-byte blocks.
    std::array<std::uint8_t, 16> key{};
    // Gives sixteen different key bytes, so that a mix-up in their order would show. The last one
    // is 15 * 17 + 3 = 258, which the cast wraps to 2.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 17 + 3);
    std::string message;
    for (int length = 0; length < 25; ++length) {
        auto mac = Botan::MessageAuthenticationCode::create_or_throw("SipHash(1,3)");
        mac->set_key(key.data(), key.size());
        mac->update(bytes(message).data(), message.size());
        const auto tag = mac->final();
        std::uint64_t want = 0;
        // The tag's bytes come lowest first, so the loop starts at byte 7 to make it the highest
        // of the number.
        for (int i = 7; i >= 0; --i) want = (want << 8) | tag[static_cast<std::size_t>(i)];
        EXPECT_EQ(siphash13(key, bytes(message)), want) << length;
        // Grows by one letter after each comparison, so the message size equals length at the top
        // of the loop.
        message += static_cast<char>('a' + length);
    }
}

}  // namespace
}  // namespace core
