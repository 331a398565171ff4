#include "app/entry_listing.h"

#include "app/replies.h"
#include "core/entries.h"
#include "core/search.h"
#include "core/vault_file.h"
#include "kdbx/tree.h"

#include <fmt/format.h>
#include <gtest/gtest.h>


namespace app {
namespace {

kdbx::Entry entry(std::initializer_list<std::pair<const char*, const char*>> strings, std::string tags = {}) {
    kdbx::Entry e;
    e.uuid = kdbx::Uuid::random();
    e.times = kdbx::Times::fresh();
    for (const auto& [key, value] : strings) e.strings.push_back(kdbx::StringField{key, kdbx::SecureString(value), false});
    e.tags = std::move(tags);
    return e;
}

kdbx::Group group(std::string name) {
    kdbx::Group g;
    g.uuid = kdbx::Uuid::random();
    g.name = std::move(name);
    return g;
}

// The whole vault's list is the text of the core's summaries in the core's order, byte for byte.
TEST(EntryListing, IsTheTextOfTheCoreList) {
    core::Vault vault = core::vault_create_new("Listing", core::KdfParams{});
    kdbx::Group& root = vault.db.root;
    root.entries.push_back(entry({{"Title", "beta"}, {"UserName", "b"}, {"URL", "https://b.example"}}, "one; two ,three;;"));
    // Equal titles once normalised: the user name as stored decides, then the order of the walk.
    root.entries.push_back(entry({{"Title", "Ação"}, {"UserName", "zed"}}));
    root.entries.push_back(entry({{"Title", "acao"}, {"UserName", "Zed"}}));
    root.entries.push_back(entry({{"Title", "ACAO"}, {"UserName", "Zed"}, {"otp", "otpauth://totp/x?secret=AA"}}));
    kdbx::Group work = group("Work \"quoted\"");
    kdbx::Group deeper = group("Déeper\tone");
    // The first of repeated fields counts; the other one-time-code field counts too.
    deeper.entries.push_back(entry({{"Title", "Tab\there \x01"}, {"Title", "second"}, {"UserName", "me\\you"},
                                    {"TimeOtp-Secret-Base32", "AA"}, {"Notes", "not listed"}}));
    deeper.entries.back().binaries = {{"a.txt", 0}, {"b.txt", 0}};
    deeper.entries.back().times.last_modification.reset();
    deeper.entries.push_back(entry({}));
    work.entries.push_back(entry({{"Title", "beta"}, {"UserName", "a"}}));
    work.groups.push_back(std::move(deeper));
    root.groups.push_back(std::move(work));
    root.groups.push_back(group("Empty"));
    const kdbx::Uuid bin = core::recycle_bin_ensure(vault.db);
    kdbx::find_group(root, bin)->entries.push_back(entry({{"Title", "aaa deleted"}}));

    const auto listed = core::entry_list_all(vault);
    ASSERT_EQ(listed.size(), 7u);
    EXPECT_EQ(entry_list_text(vault).value(), json_text_of(listed).value());
    // A search's results likewise, best first: the bin is never searched.
    for (const char* query : {"beta", "acao zed", "a", "deeper", "deleted", "nothing", " "}) {
        EXPECT_EQ(entry_list_text(core::search_listing(vault, query)).value(),
                  json_text_of(core::all_entries_listing(vault, query)).value())
            << query;
    }
    EXPECT_GT(core::search_listing(vault, "a").entries.size(), 3u);

    EXPECT_EQ(entry_list_text(core::vault_create_new("Empty", core::KdfParams{})).value(), "[]");

    // The replies copied from the kept texts are the same, byte for byte: a group that is not
    // searched is listed but never found, and equal scores keep the order of the titles.
    kdbx::Group hidden = group("Hidden");
    hidden.enable_searching = false;
    hidden.entries.push_back(entry({{"Title", "beta hidden"}, {"Notes", "zeta"}}));
    root.groups.push_back(std::move(hidden));
    root.entries.push_back(entry({{"Title", "Gamma"}, {"Notes", "zeta beta"}}, "beta"));
    root.entries.push_back(entry({{"Title", "delta"}, {"URL", "https://beta.example/zeta"}}));
    const auto kept = ListingCache::build(vault);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->whole_text(), entry_list_text(vault).value());
    for (const char* query : {"beta", "acao zed", "a", "deeper", "deleted", "nothing", " ", "zeta", "beta zeta",
                              "work/deeper", "\"quoted", "ACAO", "e", "hidden"}) {
        EXPECT_EQ(kept->search_text(query), entry_list_text(core::search_listing(vault, query)).value()) << query;
    }
    // A term holding a NUL byte is looked for in each text on its own.
    for (const std::string& query : {std::string("a\0", 2), std::string("beta\0zeta", 9)})
        EXPECT_EQ(kept->search_text(query), entry_list_text(core::search_listing(vault, query)).value());
    EXPECT_EQ(ListingCache::build(core::vault_create_new("Empty", core::KdfParams{}))->search_text("a"), "[]");
}

// A long list, written in runs by several threads and joined, is the same text; a malformed
// text in any run fails the whole list as the core list's text does.
TEST(EntryListing, LongListIsTheTextOfTheCoreList) {
    core::Vault vault = core::vault_create_new("Listing", core::KdfParams{});
    kdbx::Group& root = vault.db.root;
    root.groups.push_back(group("Sub \"group\""));
    for (int i = 0; i < 20011; ++i) {
        const std::string title = fmt::format("entry {} {}", i % 977, std::string(static_cast<std::size_t>(i % 13), 'x'));
        const std::string user = i % 5 == 0 ? "tab\there" : "user";
        auto& into = i % 3 == 0 ? root.entries : root.groups.back().entries;
        into.push_back(entry({{"Title", title.c_str()}, {"UserName", user.c_str()}}, i % 7 == 0 ? "a;b" : ""));
    }
    const auto listed = core::entry_list_all(vault);
    EXPECT_EQ(entry_list_text(vault).value(), json_text_of(listed).value());
    EXPECT_EQ(entry_list_text(core::search_listing(vault, "x")).value(),
              json_text_of(core::all_entries_listing(vault, "x")).value());

    // Titled to be listed among the last, or the first.
    for (const char* bad : {"zzz \xff", "0 \xc3"}) {
        core::Vault damaged = vault;
        damaged.db.root.entries.push_back(entry({{"Title", bad}}));
        const auto text = entry_list_text(damaged);
        ASSERT_FALSE(text.has_value()) << bad;
        EXPECT_EQ(text.error(), json_text_of(core::entry_list_all(damaged)).error());
    }
}

TEST(EntryListing, MalformedTextFailsAsTheCoreListsText) {
    core::Vault vault = core::vault_create_new("Listing", core::KdfParams{});
    vault.db.root.entries.push_back(entry({{"Title", "fine"}}));
    vault.db.root.entries.push_back(entry({{"Title", "bad \xff"}}));
    const auto text = entry_list_text(vault);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error(), json_text_of(core::entry_list_all(vault)).error());
    EXPECT_FALSE(ListingCache::build(vault).has_value());
}

}  // namespace
}  // namespace app
