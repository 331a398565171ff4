#include "app/json/call_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace app {
namespace {

using Json = nlohmann::json;

// Read as nlohmann's parser reads it, to the types of the numbers.
void expect_as_nlohmann(std::string_view text) {
    const Json want = Json::parse(text, nullptr, false);
    const auto got = read_call_json(text);
    if (want.is_discarded()) {
        EXPECT_FALSE(got) << text;
        return;
    }
    ASSERT_TRUE(got) << text;
    EXPECT_EQ(*got, want) << text;
    EXPECT_EQ(got->dump(), want.dump()) << text;
}

TEST(CallReader, ReadsWhatNlohmannReadsAndRefusesWhatItRefuses) {
    const char* texts[] = {
        // calls as the page sends them
        R"({"cmd":"vault_open","args":{"path":"/home/u/V.kdbx","password":"pa\"ss\\w\/rd","keyFile":null}})",
        R"({"cmd":"entry_save","args":{"input":{"tags":["a","b"],"customFields":[{"key":"PIN","value":"1","protected":true}]}}})",
        R"( {"a" : [ 1 , -2 , 3.5 , 1e3 , -0 , 0 , true , false , null , {} , [] , "" ] } )",
        // escapes and characters beyond ASCII
        R"(["\b\f\n\r\t", "\u0041\u00e9\u20ac", "\ud83d\ude00", "é€😀", "\u0000"])",
        // numbers at the edges of their types
        "[18446744073709551615, 18446744073709551616, -9223372036854775808, -9223372036854775809, 1.5e-300]",
        // repeated keys: the later wins
        R"({"k":"first secret","k":"second"})",
        // a leading byte-order mark is skipped; numbers too small for a double are zero of their sign
        "\xEF\xBB\xBF{\"cmd\":\"x\"}", "[1e-400, -1e-400, 2.4e-324, 0.0000001e-320, 10e-325, 100e-326]",
        "[1e-99999999999999999999999, -0.0e-99999999999999999999, 4.9e-324]",
        // refused
        "", " ", "{", "[1,]", R"({"a":1,})", R"({"a"})", R"({"a" 1})", "[01]", "[1.]", "[.5]", "[1e]", "[-]", "[+1]",
        R"(["\x"])", R"(["\u12"])", R"(["\ud800"])", R"(["\udc00"])", R"(["\ud800\u0041"])", "[\"a\nb\"]",
        "[1e400]", "[-1e400]", "[1.7976931348623159e308]", "[0.001e312]", "[1e99999999999999999999999]",
        "\xEF\xBB", " \xEF\xBB\xBF[]", "\xEF\xBB\xBF\xEF\xBB\xBF[]",
        "[\"\xff\"]", "[\"\xc0\xaf\"]", "[\"\xed\xa0\x80\"]", "[\"\xe2\x82\"]", "[tru]", "[nul]", "{} {}", "[1] x",
        R"({1:2})", "[1 2]", "\"unterminated",
    };
    for (const char* t : texts) expect_as_nlohmann(t);
}

// Where nlohmann's parser takes a NUL outside a string for the end of the text, the reader
// refuses it as a byte that does not belong.
TEST(CallReader, ANulAfterTheValueIsRefused) {
    using namespace std::string_literals;
    for (const std::string& text : {"{\"cmd\":\"x\"}\0"s, "[1]\0 trailing"s, "1\0{"s}) {
        EXPECT_FALSE(Json::parse(text, nullptr, false).is_discarded()) << text;
        EXPECT_FALSE(read_call_json(text)) << text;
    }
}

TEST(CallReader, DeepNestingIsRefusedWithoutRecursion) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(read_call_json(nested(kCallDepthLimit)));
    EXPECT_FALSE(read_call_json(nested(kCallDepthLimit + 1)));
    EXPECT_FALSE(read_call_json(std::string(1'000'000, '[')));
    EXPECT_FALSE(read_call_json(std::string(100'000, '{')));
}

}  // namespace
}  // namespace app
