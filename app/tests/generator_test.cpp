/*
 * Runs the generate and strength commands through the harness, so that option parsing, defaults
 * and the form of the JSON replies are tested along with the results. Generated values are random,
 * so the tests check their length, their character classes and the reported bits rather than exact
 * text.
 */
#include "harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

namespace app {
namespace {

// Starts with one empty piece, so n separators give n + 1 pieces: "a--b" gives "a", "" and "b",
// and an empty string gives one empty piece.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) out.emplace_back(); else out.back() += c;
    }
    return out;
}

TEST(GenerateCommand, ModesDefaultsAndBits) {
    testing::Harness h;
    struct Case {
        const char* options;
        double bits;
        std::size_t length;  // characters, or words for a passphrase
    };
    // Options left out take defaults: five words or twenty characters. An unknown mode makes a
    // password, and a null option counts as left out. The last case shows this, as 52 bits over 8
    // characters is 6.5 each, the same as 130 over 20 with every class on. Without symbols, 62
    // letters and digits give 20 × log2(62), about 119.
    for (auto c : {Case{R"({"mode":"passphrase"})", 65.0, 5}, Case{R"({"mode":"passphrase","words":4,"includeNumber":true})", 57.0, 4},
                   Case{R"({"mode":"password"})", 130.0, 20}, Case{R"({"mode":"password","symbols":false})", 119.0, 20},
                   Case{R"({"mode":"other","length":8,"digits":null})", 52.0, 8}}) {
        const auto r = h.call("generate", std::string(R"({"options":)") + c.options + "}");
        ASSERT_TRUE(r.ok) << c.options << ": " << r.text;
        // The raw text is searched because the written form matters here: a whole number of bits
        // must still carry its ".0".
        EXPECT_NE(r.text.find(fmt::format(R"("bits":{:.1f})", c.bits)), std::string::npos) << r.text;
        const auto reply = Json::parse(r.text);
        const std::string value = reply["value"];
        if (std::string_view(c.options).find("passphrase") != std::string_view::npos) {
            // Four list words hold a hyphen themselves.
            std::size_t inner_hyphens = 0;
            // Each hyphen inside a word makes one piece too many. "drop-down-a-b-c-d" splits into
            // six, less one inner hyphen, which gives the five words asked for.
            for (const std::string_view word : {"drop-down", "felt-tip", "t-shirt", "yo-yo"})
                for (auto at = value.find(word); at != std::string::npos; at = value.find(word, at + 1)) ++inner_hyphens;
            EXPECT_EQ(split(value, '-').size() - inner_hyphens, c.length) << value;
        } else {
            EXPECT_EQ(value.size(), c.length) << value;
        }
        EXPECT_TRUE(reply["strength"].is_string());
    }
    // Symbols false with the other classes left out still draws from the three others.
    const auto plain = Json::parse(h.call("generate", R"({"options":{"mode":"password","symbols":false}})").text);
    // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
    for (char ch : plain["value"].get<std::string>()) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << ch;

    // With every class off there is nothing to draw from, so the command must fail with a message
    // and not return an empty password.
    const auto none = h.call("generate", R"({"options":{"mode":"password","lowercase":false,"uppercase":false,"digits":false,"symbols":false}})");
    EXPECT_FALSE(none.ok);
    EXPECT_FALSE(none.text.empty());
}

TEST(StrengthCommand, AnswersBitsAndClassWithoutAVault) {
    testing::Harness h;
    for (const char* password : {"", "a", "correct horse battery staple"}) {
        const auto r = h.call("strength", Json{{"password", password}}.dump());
        ASSERT_TRUE(r.ok) << r.text;
        const auto reply = Json::parse(r.text);
        // The reply is an array of two, bits first and class second, unlike generate's object with
        // named members.
        ASSERT_EQ(reply.size(), 2u);
        EXPECT_TRUE(reply[0].is_number_float());
        EXPECT_EQ(reply[0].get<double>(), std::round(reply[0].get<double>()));
        EXPECT_NE(std::string("VeryWeak Weak Fair Strong VeryStrong").find(reply[1].get<std::string>()), std::string::npos);
    }
    EXPECT_NE(h.call("strength", R"({"password":""})").text.find(".0,"), std::string::npos);
}

}  // namespace
}  // namespace app
