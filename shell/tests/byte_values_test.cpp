#include "shell/byte_values.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(ByteValues, RoundTripAndRefusals) {
    for (const std::string& text : {std::string(), std::string("{\"ok\":\"p\\u00e9\"}"), std::string("\0\x7f\x80\xff", 4),
                                   std::string(300, 'x')}) {
        const auto list = values_from_bytes(text);
        ASSERT_EQ(list.back(), '\0');
        const std::string_view json(list.data(), list.size() - 1);
        EXPECT_EQ(bytes_from_values(json), text) << json;
    }
    EXPECT_EQ(std::string_view(values_from_bytes("A\n\xff").data()), "[65,10,255]");
    EXPECT_EQ(bytes_from_values("[0,9,10,99,100,255]"), std::string("\0\x09\x0a\x63\x64\xff", 6));
    for (const char* bad : {"", "[", "]", "[,]", "[1,]", "[,1]", "[256]", "[1000]", "[01]", "[-1]", "[1.5]", "[1 ,2]",
                            "[\"a\"]", "1,2", "[[1]]", "[1e2]"}) {
        EXPECT_FALSE(bytes_from_values(bad)) << bad;
    }
}

}  // namespace
}  // namespace shell
