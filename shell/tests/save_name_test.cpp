#include "shell/save_name.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(SaveName, OnlyTheLastComponentIsProposed) {
    const struct {
        std::string_view stored, proposed;
    } cases[] = {
        {"/home/USER/.config/autostart/x.desktop", "x.desktop"},
        {"report.pdf", "report.pdf"},
        {"a/../b", "b"},
        {"..\\..\\Startup\\run.bat", "run.bat"},
        {"mixed/dirs\\name.txt", "name.txt"},
        {"folder/", "folder"},
        {"..", ""},
        {".", ""},
        {"a/..", ""},
        {"/", ""},
        {"", ""},
        {".hidden", ".hidden"},
        {"two words.kdbx", "two words.kdbx"},
    };
    for (const auto& c : cases) EXPECT_EQ(proposed_save_name(c.stored), c.proposed) << c.stored;
}

}  // namespace
}  // namespace shell
