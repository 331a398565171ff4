#include "shell/held_elements.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell {
namespace {

using Json = nlohmann::json;

TEST(HeldElements, ValueEnds) {
    struct Case {
        std::string text;
        std::size_t at;
        std::optional<std::size_t> end;
    };
    const Case cases[] = {
        {R"("plain",1)", 0, 7},
        {R"("a\"b",1)", 0, 6},           // an escaped quote
        {R"("a\\",1)", 0, 5},            // an escaped backslash before the closing quote
        {R"("a\\\"b",1)", 0, 8},         // both
        {R"({"t":"},{[","n":[1,{}]},2)", 0, 23},  // brackets and commas inside strings
        {R"([[1,2],[3]])", 1, 6},
        {"123,4", 0, 3},
        {"true]", 0, 4},
        {R"(x,{"a":1})", 2, 9},
        {R"({"a":"b)", 0, std::nullopt},  // ends inside a string
        {R"({"a":[1)", 0, std::nullopt},  // ends inside a list
        {",1", 0, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(json_value_end(c.text, c.at), c.end) << c.text;
    EXPECT_EQ(list_elements(R"([1,"a,b",{"c":[2]}])"), (std::vector<std::string_view>{"1", R"("a,b")", R"({"c":[2]})"}));
    EXPECT_EQ(list_elements("[]"), std::vector<std::string_view>{});
    for (const char* bad : {"", "[", "[1,]", "[1 ,2]", "[1]x", "{}", "[1,2"}) EXPECT_FALSE(list_elements(bad)) << bad;
}

// A long list's first elements as a list of their own: whole elements that fit, and always the
// first, however long; a piece of the list that ends inside an element keeps only those before it.
TEST(HeldElements, FirstElements) {
    const std::string list = R"([{"t":"a,]b"},{"t":"c"},{"t":"d"}])";
    struct Case {
        std::string_view text;
        std::size_t bytes;
        std::optional<std::string> first;
    };
    const Case cases[] = {
        {list, 1000, list},
        {list, 23, R"([{"t":"a,]b"},{"t":"c"}])"},  // the second element ends at byte 23
        {list, 22, R"([{"t":"a,]b"}])"},
        {list, 1, R"([{"t":"a,]b"}])"},  // the first, longer than the bytes
        {std::string_view(list).substr(0, 20), 1000, R"([{"t":"a,]b"}])"},  // ends inside the second
        {"[]", 1000, std::nullopt},
        {R"({"ok":1})", 1000, std::nullopt},
        {R"([{"t":)", 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto first = first_elements(c.text, c.bytes);
        EXPECT_EQ(first ? std::optional<std::string>(std::string(first->begin(), first->end())) : std::nullopt, c.first)
            << c.text << " " << c.bytes;
    }
}

// An entry summary as the `entries` reply writes it, long enough to be found by its first bytes.
Json entry(int n, const std::string& title = "") {
    return {{"id", "00000000-0000-4000-8000-" + std::to_string(100000000000 + n)},
            {"title", title.empty() ? "Entry " + std::to_string(n) : title},
            {"username", "user@example.org"},
            {"url", "https://site-" + std::to_string(n) + ".example/sign-in"},
            {"tags", Json::array()}};
}

std::string list_of(const std::vector<Json>& entries) {
    Json list = Json::array();
    for (const auto& e : entries) list.push_back(e);
    return list.dump();
}

std::vector<Json> entries(int from, int to) {
    std::vector<Json> out;
    for (int n = from; n < to; ++n) out.push_back(entry(n));
    return out;
}

// The page's side, built as the page script builds it: the list from the plan and the elements
// it holds, which then gain the fresh ones.
class Page {
public:
    Json take(const ListPlan& plan) {
        if (plan.reset) held_.clear();
        EXPECT_EQ(held_.size(), plan.held);
        const Json fresh = Json::parse(plan.fresh);
        Json list = Json::array();
        if (plan.runs.empty()) {
            list = fresh;
        } else {
            const Json runs = Json::parse(plan.runs);
            std::size_t next = 0;
            for (std::size_t k = 0; k < runs.size(); k += 2) {
                const long long from = runs[k], count = runs[k + 1];
                for (long long i = 0; i < count; ++i) list.push_back(from < 0 ? fresh.at(next++) : held_.at(from + i));
            }
        }
        for (const auto& v : fresh) held_.push_back(v);
        return list;
    }

private:
    std::vector<Json> held_;
};

// Each list of a sequence reaches the page whole, and only what the page lacks is sent as text.
TEST(HeldElements, ListsReachThePageWholeWithOnlyWhatItLacks) {
    std::vector<Json> many = entries(0, 1500);
    std::vector<Json> edited = many;
    edited[700] = entry(700, "Entry 700, renamed");
    std::vector<Json> some;
    for (int n = 1499; n >= 0; n -= 2) some.push_back(many[n]);  // another order, half of them
    std::vector<Json> grown = many;
    const std::vector<Json> added = entries(2000, 2400);
    grown.insert(grown.begin() + 10, added.begin(), added.end());

    struct Step {
        const char* what;
        std::vector<Json> list;
        std::size_t fresh;  // elements sent as text
        bool reset;
    };
    const Step steps[] = {
        {"the first list", many, 1500, true},
        {"the same again", many, 0, false},
        {"one entry changed", edited, 1, false},
        {"half of them, in another order", some, 0, false},
        {"new entries among the held", grown, 400, false},
        {"the first list once more", many, 0, false},
    };
    HeldElements held;
    Page page;
    for (const auto& step : steps) {
        const std::string text = list_of(step.list);
        ASSERT_GE(text.size(), kHeldListBytes) << step.what;
        auto plan = held.plan("page-1", text);
        ASSERT_TRUE(plan) << step.what;
        EXPECT_EQ(plan->reset, step.reset) << step.what;
        EXPECT_EQ(page.take(*plan), Json::parse(text)) << step.what;
        EXPECT_EQ(Json::parse(plan->fresh).size(), step.fresh) << step.what;
        held.sent(*plan, text);
    }
    EXPECT_EQ(held.size(), 1500u + 1 + 400);
}

TEST(HeldElements, OtherTextsGoAsTheyAreAndOtherPagesStartAfresh) {
    const std::string list = list_of(entries(0, 600));
    const std::string spaced = "[" + list.substr(1, list.size() - 2) + " ]";
    HeldElements held;
    // A list written with spaces between its elements: sent whole, then no record is kept of it.
    auto first = held.plan("page-1", spaced);
    ASSERT_TRUE(first);
    held.sent(*first, spaced);
    EXPECT_EQ(held.size(), 0u);
    first = held.plan("page-1", list);
    EXPECT_TRUE(first->reset);
    held.sent(*first, list);
    for (const std::string& other : {list_of(entries(0, 3)), std::string(R"({"a":)") + list + "}", spaced}) {
        EXPECT_FALSE(held.plan("page-1", other)) << other.substr(0, 40);
    }
    // Another page (the page loaded again) holds nothing: its first list is all fresh.
    auto other = held.plan("page-2", list);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->reset);
    EXPECT_EQ(other->held, 0u);
    EXPECT_TRUE(other->runs.empty());
    held.sent(*other, list);
    held.forget();
    EXPECT_EQ(held.size(), 0u);
    EXPECT_TRUE(held.plan("page-2", list)->reset);
}

// What the page holds stays within twice its longest list: a page that went through lists of
// other elements starts anew rather than keep them all.
TEST(HeldElements, TheRecordStaysWithinTwiceTheLongestList) {
    HeldElements held;
    Page page;
    for (int round = 0; round < 5; ++round) {
        const std::string text = list_of(entries(round * 1000, round * 1000 + 600));
        auto plan = held.plan("page-1", text);
        ASSERT_TRUE(plan);
        EXPECT_EQ(page.take(*plan), Json::parse(text)) << round;
        held.sent(*plan, text);
        EXPECT_LE(held.size(), 1800u) << round;
    }
}

}  // namespace
}  // namespace shell
