#include "shell/save_name.h"

#include "core/errors.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(SaveName, OnlyAVisibleLastComponentIsProposed) {
    const struct {
        std::string_view stored, proposed;
    } cases[] = {
        {"/home/USER/.config/autostart/x.desktop", "x.desktop"},
        {"report.pdf", "report.pdf"},
        {"a/../b", "b"},
        {"..\\..\\Startup\\run.bat", "run.bat"},
        {"mixed/dirs\\name.txt", "name.txt"},
        {"folder/", "folder"},
        {"two words.kdbx", "two words.kdbx"},
        {"Cofre.kdbx", "Cofre.kdbx"},
        // Hidden files are not proposed: leading dots go, inner and trailing ones stay.
        {".bashrc", "bashrc"},
        {"...profile", "profile"},
        {"dir/.ssh/.authorized_keys", "authorized_keys"},
        {"archive.tar.gz.", "archive.tar.gz."},
        // Format characters go wherever they are, also before a dot that then leads.
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"\u2066\u202E.bashrc\u2069", "bashrc"},
        {"a\u200Eb\u200Fc\u200Bd\u2060e\uFEFF\u00ADf.txt", "abcdef.txt"},
        {"caf\u00E9 \u00E0 l'\u00E9t\u00E9.txt", "caf\u00E9 \u00E0 l'\u00E9t\u00E9.txt"},
        {"\u05D0\u05D1.txt", "\u05D0\u05D1.txt"},  // right-to-left letters themselves stay
    };
    for (const auto& c : cases) EXPECT_EQ(proposed_save_name(c.stored), c.proposed) << c.stored;
}

TEST(SaveName, NothingLeftTakesTheDefaultNameInTheCurrentLanguage) {
    for (const std::string_view stored : {"", ".", "..", "a/..", "/", "...", "\u202E", ".\u200B."}) {
        core::set_language_flag(true);
        EXPECT_EQ(proposed_save_name(stored), "anexo") << stored;
        core::set_language_flag(false);
        EXPECT_EQ(proposed_save_name(stored), "attachment") << stored;
    }
}

}  // namespace
}  // namespace shell
