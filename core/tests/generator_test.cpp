/*
 * Tests the password and passphrase generators, the strength figure and the word list behind the
 * passphrases. Output is random, so the tests check properties that hold for any result, or repeat
 * until a wrong generator would almost surely show itself. Limits and error texts are checked at
 * their exact boundaries. Passphrases are split back into words and looked up in the same list
 * that eff_word_list returns.
 */
#include "core/errors.h"
#include "core/generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace core {
namespace {

// Restores English at the end of a test, since the flag outlives the test that changed it.
struct LanguageGuard {
    ~LanguageGuard() { set_language_flag(false); }
};

std::string text(const kdbx::SecureString& s) { return std::string(s.view()); }

// True for an empty string too, so callers that care about the length check it separately.
bool only_from(const std::string& s, std::string_view allowed) {
    return s.find_first_not_of(allowed) == std::string::npos;
}

TEST(Generator, LengthLimitsAndNoClass) {
    struct Case {
        std::uint32_t length;
        bool ok;
    };
    // Both ends of the range and their nearest neighbours: 4 and 256 are allowed, 3 and 257 are
    // not.
    for (const Case c : {Case{3, false}, Case{4, true}, Case{256, true}, Case{257, false}}) {
        PasswordOptions options;
        options.length = c.length;
        auto result = generate_password(options);
        ASSERT_EQ(result.has_value(), c.ok) << c.length;
        if (c.ok) {
            EXPECT_EQ(result->size(), c.length);
        } else {
            EXPECT_EQ(result.error().kind, GeneratorErrorKind::LengthOutOfRange);
            EXPECT_EQ(generator_error_display(result.error()), "the length must be between 4 and 256");
        }
    }

    LanguageGuard guard;
    // The fields are positional: the length, the four character classes, then exclude_ambiguous.
    // Here the length is valid, so the error can only come from having no class.
    PasswordOptions none{20, false, false, false, false, false};
    auto result = generate_password(none);
    ASSERT_FALSE(result);
    EXPECT_EQ(generator_error_display(result.error()), "choose at least one character type");
    set_language_flag(true);
    EXPECT_EQ(generator_error_display(result.error()), "escolhe pelo menos um tipo de caracteres");
    // The error carries its limits, and the sentence is put together from them at display time in
    // the current language.
    EXPECT_EQ(generator_error_display(GeneratorError{GeneratorErrorKind::LengthOutOfRange, 4, 256}),
              "o comprimento tem de estar entre 4 e 256");
}

TEST(Generator, ShortestPasswordHasOneOfEachClassInRandomOrder) {
    // Collects the distinct class orders seen. Four classes allow 4! = 24 orders, but if the first
    // position were fixed only 3! = 6 would remain, which is why the final check asks for more
    // than 6.
    std::set<std::string> orders;
    for (int i = 0; i < 200; ++i) {
        PasswordOptions options;
        options.length = 4;
        const std::string pw = text(*generate_password(options));
        ASSERT_EQ(pw.size(), 4u);
        std::string order;
        for (char c : pw) {
            if (std::islower(static_cast<unsigned char>(c))) order += 'l';
            else if (std::isupper(static_cast<unsigned char>(c))) order += 'u';
            else if (std::isdigit(static_cast<unsigned char>(c))) order += 'd';
            else order += 's';
        }
        // Sorting removes the order and leaves the make-up: "dlsu" means exactly one digit,
        // lower-case letter, symbol and upper-case letter.
        std::string sorted = order;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, "dlsu") << pw;
        orders.insert(order);
    }
    // The class picks are shuffled: the first position is not always the lower-case letter.
    EXPECT_GT(orders.size(), 6u);
}

TEST(Generator, ExcludeAmbiguousAndSingleClasses) {
    // Digits alone with ambiguous characters excluded: 0 and 1 drop out, leaving the eight digits
    // from 2 to 9.
    PasswordOptions digits{10, false, false, true, false, true};
    for (int i = 0; i < 100; ++i) {
        const std::string pw = text(*generate_password(digits));
        ASSERT_EQ(pw.size(), 10u);
        ASSERT_TRUE(only_from(pw, "23456789")) << pw;
    }
    PasswordOptions all;
    all.length = 256;
    all.exclude_ambiguous = true;
    // 20 passwords of 256 characters give 5,120 chances for an excluded character to slip through.
    for (int i = 0; i < 20; ++i) {
        const std::string pw = text(*generate_password(all));
        ASSERT_EQ(pw.find_first_of("0O1lI|`'\""), std::string::npos) << pw;
    }
    PasswordOptions symbols{64, false, false, false, true, false};
    EXPECT_TRUE(only_from(text(*generate_password(symbols)), "!@#$%^&*()-_=+[]{};:,.<>/?~"));
}

TEST(Generator, PicksCoverTheWholeUnion) {
    // 89 characters, 256 × 40 draws: each character appears with near certainty.
    PasswordOptions options;
    options.length = 256;
    std::set<char> seen;
    for (int i = 0; i < 40; ++i) {
        for (char c : text(*generate_password(options))) seen.insert(c);
    }
    // 26 lower-case and 26 upper-case letters, 10 digits and 27 symbols make 89. Equality also
    // fails if a character from outside these sets turns up.
    EXPECT_EQ(seen.size(), 89u);
}

// Despite its name, the result is in bits: the length times log2 of the alphabet size. For 20
// characters out of 89 that is 20 × 6.476, about 129.5. Excluding ambiguous characters removes 0,
// O, 1, l and I, which leaves 84.
TEST(Generator, PoolSize) {
    PasswordOptions options;
    options.length = 20;
    EXPECT_NEAR(generator_pool_size(options), 20 * std::log2(89.0), 1e-9);
    EXPECT_NEAR(generator_pool_size(options), 129.5, 0.05);
    options.exclude_ambiguous = true;
    EXPECT_NEAR(generator_pool_size(options), 20 * std::log2(84.0), 1e-9);
    // With no class the alphabet is empty and log2(0) would be minus infinity, so the function has
    // to return 0 for this case.
    EXPECT_EQ(generator_pool_size(PasswordOptions{20, false, false, false, false, false}), 0.0);
}

TEST(WordList, IsTheEffLargeList) {
    const auto list = eff_word_list();
    // Five dice with six faces give 6^5 = 7,776 rolls, one per word, from 11111 to 66666.
    ASSERT_EQ(list.size(), 7776u);
    EXPECT_STREQ(list.front().word, "abacus");
    EXPECT_EQ(list.front().dice, 11111u);
    EXPECT_STREQ(list.back().word, "zoom");
    EXPECT_EQ(list.back().dice, 66666u);
    std::set<std::string> hyphenated;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string word = list[i].word;
        ASSERT_GE(word.size(), 3u);
        ASSERT_LE(word.size(), 9u);
        if (i > 0) {
            // Strictly increasing order also rules out duplicates, which would make some words
            // likelier than others.
            ASSERT_LT(std::string(list[i - 1].word), word);
        }
        if (word.find('-') != std::string::npos) hyphenated.insert(word);
    }
    // Pins the words that contain the default separator; the passphrase tests below depend on
    // knowing they exist.
    EXPECT_EQ(hyphenated, (std::set<std::string>{"drop-down", "felt-tip", "t-shirt", "yo-yo"}));
}

// Keeps empty pieces, so a doubled or trailing separator shows up as an empty word instead of
// vanishing. sep must not be empty: find would match at start every time and the loop would never
// advance.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + sep.size()) {
        parts.push_back(s.substr(start, at - start));
    }
    parts.push_back(s.substr(start));
    return parts;
}

bool in_list(const std::string& word) {
    // Built on the first call and then reused, because the tests look up thousands of words.
    static const std::set<std::string> words = [] {
        std::set<std::string> all;
        for (const auto& e : eff_word_list()) all.insert(e.word);
        return all;
    }();
    return words.count(word) == 1;
}

TEST(Passphrase, WordCountLimits) {
    LanguageGuard guard;
    // One below and one above the allowed range of 3 to 20; the loop further down takes the two
    // ends themselves.
    for (std::uint32_t words : {2u, 21u}) {
        PassphraseOptions options;
        options.words = words;
        auto result = generate_passphrase(options);
        ASSERT_FALSE(result);
        EXPECT_EQ(generator_error_display(result.error()), "the number of words must be between 3 and 20");
        set_language_flag(true);
        EXPECT_EQ(generator_error_display(result.error()), "o número de palavras tem de estar entre 3 e 20");
        set_language_flag(false);
    }
    for (std::uint32_t words : {3u, 20u}) {
        PassphraseOptions options;
        options.words = words;
        // An empty separator is valid: the words are simply joined.
        options.separator = "";
        auto result = generate_passphrase(options);
        ASSERT_TRUE(result);
    }
}

TEST(Passphrase, DefaultsNumberAndCapitals) {
    const PassphraseOptions defaults = passphrase_defaults();
    EXPECT_EQ(defaults.words, 5u);
    EXPECT_EQ(defaults.separator, "-");
    EXPECT_FALSE(defaults.capitalize);
    EXPECT_FALSE(defaults.include_number);

    // Hyphenated words make "-" ambiguous as a separator, so a longer one is used here.
    PassphraseOptions options = defaults;
    options.separator = " ~ ";
    for (int i = 0; i < 50; ++i) {
        const auto words = split(text(*generate_passphrase(options)), " ~ ");
        ASSERT_EQ(words.size(), 5u);
        for (const auto& w : words) ASSERT_TRUE(in_list(w)) << w;
    }

    options.include_number = true;
    for (int i = 0; i < 50; ++i) {
        int with_digit = 0;
        for (const auto& w : split(text(*generate_passphrase(options)), " ~ ")) {
            // The number is a single digit at the end of one word, so it is cut off before the
            // lookup. Counting the words that end in a digit shows that exactly one receives it.
            const bool digit = std::isdigit(static_cast<unsigned char>(w.back()));
            with_digit += digit;
            ASSERT_TRUE(in_list(digit ? w.substr(0, w.size() - 1) : w)) << w;
        }
        ASSERT_EQ(with_digit, 1);
    }

    options.include_number = false;
    options.capitalize = true;
    options.words = 20;
    // 3,000 phrases of 20 words: a hyphenated word (4 in 7,776) is all but certain to come up.
    bool saw_hyphenated = false;
    // Stops at the first hyphenated word. The full run would draw 60,000 words, about 31 of them
    // hyphenated on average, so finding none points to a fault rather than bad luck.
    for (int i = 0; i < 3000 && !saw_hyphenated; ++i) {
        for (const auto& w : split(text(*generate_passphrase(options)), " ~ ")) {
            ASSERT_TRUE(std::isupper(static_cast<unsigned char>(w[0]))) << w;
            std::string lowered = w;
            lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(w[0])));
            ASSERT_TRUE(in_list(lowered)) << w;  // only the first letter is raised
            if (w.find('-') != std::string::npos) {
                saw_hyphenated = true;
                // The letter after the hyphen must stay small: "T-shirt" is right and "T-Shirt" is
                // not.
                EXPECT_TRUE(std::islower(static_cast<unsigned char>(w[w.find('-') + 1]))) << w;
            }
        }
    }
    EXPECT_TRUE(saw_hyphenated);
}

}  // namespace
}  // namespace core
