#include "core/normalize.h"
#include "core/search.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace core {
namespace {

using test::add_entry;
using test::add_group;
using test::input;

TEST(Normalize, AccentsCaseAndKeptForms) {
    const std::pair<const char*, const char*> cases[] = {
        {"Ação", "acao"},       {"ACAO", "acao"},   {"acão", "acao"},
        {"\u0130", "i"},        // capital I with dot above
        {"\uFB01", "\uFB01"},  // the ligature fi stays
        {"ß", "ß"},             {"ÉCOLE Été", "ecole ete"},
        {"\u0301", ""},         // a lone combining mark
        {"\u03A3", "\u03C3"},  // capital sigma: the context-free mapping
        {"한", "\u1112\u1161\u11AB"},  // Hangul syllable decomposed
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_text(in), out) << in;
}

// The fast paths (eight ASCII bytes at a time, a table for two-byte characters, one code point
// at a time elsewhere) against the plain definition: NFD of the whole text, marks dropped, each
// remaining character lower-cased on its own.
std::string reference_normalize(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString nfd =
        icu::Normalizer2::getNFDInstance(status)->normalize(icu::UnicodeString::fromUTF8(text), status);
    std::string out;
    for (int32_t i = 0; i < nfd.length();) {
        const UChar32 c = nfd.char32At(i);
        i += U16_LENGTH(c);
        const auto type = u_charType(c);
        if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK) continue;
        icu::UnicodeString one(c);
        one.toLower(icu::Locale::getRoot()).toUTF8String(out);
    }
    return out;
}

TEST(Normalize, FastPathsMatchTheDefinition) {
    std::string ascii;
    for (int c = 1; c < 128; ++c) ascii += static_cast<char>(c);
    EXPECT_EQ(normalize_text(ascii), reference_normalize(ascii));
    for (std::size_t len = 0; len < 20; ++len) {
        const std::string piece = ascii.substr(60, len);  // around the capitals, every tail length
        EXPECT_EQ(normalize_text(piece), reference_normalize(piece)) << len;
    }
    // Every code point outside the surrogates up to U+2FFFF, each between ASCII letters.
    for (UChar32 c = 0x80; c < 0x30000; ++c) {
        if (U_IS_SURROGATE(c)) continue;
        std::string text = "Ab";
        icu::UnicodeString(c).toUTF8String(text);
        text += "Cd";
        ASSERT_EQ(normalize_text(text), reference_normalize(text)) << std::hex << c;
    }
}

TEST(Normalize, SearchKeyKeepsLettersAndDigitsOnly) {
    EXPECT_EQ(search_key("My-Bank.com"), "mybankcom");
    EXPECT_EQ(search_key("Ação 2"), "ação2");
    EXPECT_EQ(search_key("½ Ⅻ"), "½ⅻ");
}

TEST(Normalize, WhiteSpaceSplit) {
    const auto pieces = split_white_space(" a\u00A0b\u3000\u2028c\t\u0085d  ");
    EXPECT_EQ(pieces, (std::vector<std::string_view>{"a", "b", "c", "d"}));
    EXPECT_TRUE(split_white_space(" \u2003\n").empty());
}

std::vector<std::string> titles(const std::vector<EntrySummary>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.title + "/" + s.username);
    return out;
}

TEST(EntryOrder, NormalisedTitleThenStoredUserName) {
    Vault v = test::bare_vault();
    for (auto [t, u] : {std::pair{"bank", "bob"}, {"Bank", "alice"}, {"Zeta", ""}, {"bank", "Alice"}, {"Ábaco", ""}})
        add_entry(v, v.db.root.uuid, input(t, u));
    EXPECT_EQ(titles(entry_list_all(v)),
              (std::vector<std::string>{"Ábaco/", "bank/Alice", "Bank/alice", "bank/bob", "Zeta/"}));
}

// The scores are seen through the order: equal scores fall back to the normalised title.
class Search : public ::testing::Test {
protected:
    void SetUp() override {
        v = test::bare_vault();
        work = add_group(v, v.db.root.uuid, "Work");
        mail = add_group(v, work, "Mail");
    }
    std::vector<std::string> find(std::string_view query) { return titles(all_entries_listing(v, query)); }
    Vault v;
    kdbx::Uuid work, mail;
};

TEST_F(Search, WeightsOrderTheResults) {
    auto notes = input("Zed notes");
    notes.notes = "pay day";
    add_entry(v, v.db.root.uuid, notes);                    // 5
    add_entry(v, mail, input("Quux"));                       // no match
    add_entry(v, v.db.root.uuid, input("Repay"));           // 40
    add_entry(v, v.db.root.uuid, input("My payroll"));      // 60
    add_entry(v, v.db.root.uuid, input("Alpha", "paying"));  // 30
    add_entry(v, v.db.root.uuid, input("Payroll"));         // 100
    auto tagged = input("Tagged");
    tagged.tags = {"x", "PayDay"};
    add_entry(v, v.db.root.uuid, tagged);                  // 20
    auto site = input("Site");
    site.url = "https://pay.example";
    add_entry(v, v.db.root.uuid, site);                    // 25
    const auto pay = add_group(v, work, "Payments");
    add_entry(v, pay, input("In group"));                  // 10
    EXPECT_EQ(find("pay"), (std::vector<std::string>{"Payroll/", "My payroll/", "Repay/", "Alpha/paying", "Site/",
                                                      "Tagged/", "In group/", "Zed notes/"}));
}

TEST_F(Search, EveryTermMustMatchAndRepeatsAdd) {
    auto with_mail = input("Bank");
    with_mail.notes = "mail me";
    add_entry(v, v.db.root.uuid, with_mail);      // bank mail: 100 + 5
    add_entry(v, v.db.root.uuid, input("Bank"));  // no mail anywhere
    add_entry(v, mail, input("Post"));           // mail only through the path Work/Mail
    EXPECT_EQ(find("bank mail"), (std::vector<std::string>{"Bank/"}));
    // Each term is weighed by the best text that holds it, whichever texts an earlier term needed.
    add_entry(v, v.db.root.uuid, input("Mail", "bank"));  // mail bank: 100 + 30
    EXPECT_EQ(find("mail bank"), (std::vector<std::string>{"Mail/bank", "Bank/"}));
    // bank bank doubles the title score (200) and overtakes a word match on two terms (60 + 60).
    add_entry(v, v.db.root.uuid, input("A bank bankers"));
    EXPECT_EQ(find("bank bank").front(), "Bank/");
    EXPECT_EQ(find("work/mail"), (std::vector<std::string>{"Post/"}));
}

// Matching against plain substring search, over texts and terms of common and rare bytes with
// the term at either end, repeated and overlapping.
TEST_F(Search, MatchesExactlyTheTextsThatHoldTheTerm) {
    std::mt19937 rng(7);
    const std::string_view alphabet = "aaeezq1.";
    std::vector<std::string> texts;
    for (int i = 0; i < 150; ++i) {
        std::string t;
        for (std::size_t n = 1 + rng() % 12; n > 0; --n) t += alphabet[rng() % alphabet.size()];
        texts.push_back(t + "#" + std::to_string(i));  // unique, and never part of a term
        add_entry(v, v.db.root.uuid, input(texts.back()));
    }
    for (int round = 0; round < 60; ++round) {
        std::string term;
        if (round % 2 == 0) {
            const std::string& from = texts[rng() % texts.size()];
            const std::size_t cut = from.find('#');
            const std::size_t at = rng() % cut;
            term = from.substr(at, 1 + rng() % (cut - at));
        } else {
            for (std::size_t n = 1 + rng() % 4; n > 0; --n) term += alphabet[rng() % alphabet.size()];
        }
        std::set<std::string> expected;
        for (const auto& t : texts)
            if (t.find(term) != std::string::npos) expected.insert(t + "/");
        const auto got = find(term);
        EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected) << term;
    }
}

TEST_F(Search, TermWithCuttingCharacterNeverMatchesAWord) {
    add_entry(v, v.db.root.uuid, input("A My-Bank"));  // contains: 40, though "my-bank" starts a word
    add_entry(v, v.db.root.uuid, input("x My bank"));  // no match
    add_entry(v, v.db.root.uuid, input("Zz my-bank.com"));  // contains: 40
    add_entry(v, v.db.root.uuid, input("My-Bank"));    // begins: 100
    add_entry(v, v.db.root.uuid, input("0my-bank"));   // contains: 40, sorts first among the 40s
    EXPECT_EQ(find("my-bank"),
              (std::vector<std::string>{"My-Bank/", "0my-bank/", "A My-Bank/", "Zz my-bank.com/"}));
}

TEST_F(Search, TermsNeverMatchAcrossTwoTexts) {
    using namespace std::string_literals;
    add_entry(v, v.db.root.uuid, input("a", "b"));  // title then user name: "a", "b"
    // A file may hold what typed text cannot (typed text loses its NUL).
    test::entry_of(v, add_entry(v, v.db.root.uuid, input("n"))).set("Notes", "x\0y"s, false);
    auto tail = input("t");
    tail.notes = "the last word is zq";
    add_entry(v, v.db.root.uuid, tail);
    EXPECT_EQ(find("zq"), (std::vector<std::string>{"t/"}));  // at the very end of the last text
    EXPECT_TRUE(find("a\0b"s).empty());
    EXPECT_EQ(find("x\0y"s), (std::vector<std::string>{"n/"}));
}

TEST_F(Search, HiddenGroupsRecycleBinAndEmptyQueries) {
    test::group_of(v, work).enable_searching = false;
    add_entry(v, mail, input("Bank hidden"));
    const auto trashed = add_entry(v, v.db.root.uuid, input("Bank trashed"));
    ASSERT_EQ(entry_discard(v, trashed), false);
    add_entry(v, v.db.root.uuid, input("Bank", "a\u0301"));
    EXPECT_EQ(find("bank"), (std::vector<std::string>{"Bank/a\u0301"}));
    // The listing of the hidden group still shows its entry.
    EXPECT_EQ(group_entries_sorted(v, mail)->size(), 1u);
    // No words: every entry outside the bin, hidden groups included, in entry order.
    EXPECT_EQ(find(" \t\u00A0"), (std::vector<std::string>{"Bank/a\u0301", "Bank hidden/"}));
    // A lone combining mark is an empty term that matches every searchable entry.
    EXPECT_EQ(find("\u0301"), (std::vector<std::string>{"Bank/a\u0301"}));
}

}  // namespace
}  // namespace core
