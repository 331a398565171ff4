/*
 * Checks how the shell's settings enter the page script: the one placeholder in the built script
 * is replaced by a JSON object, and a script with no placeholder or with two is refused.
 */
#include "shell/script_interface.h"

#include "shell/assets.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

// 64 hex digits, as long as the window's own key of 32 random bytes.
constexpr std::string_view kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

TEST(ScriptInterface, TheBuiltScriptTakesTheShellsSettingsInItsOnePlace) {
    const std::string_view built = script_interface_source();
    const std::size_t at = built.find(kScriptSettingsPlace);
    ASSERT_NE(at, std::string_view::npos) << "the interface build lost the settings' place";

    const auto script = page_script_interface(built, "quillmar", kKey);
    ASSERT_TRUE(script) << script.error();
    // Swapping only the placeholder and comparing the whole text shows any other change to the
    // script. The limit and the id size are written out, so a new value for either fails here.
    std::string want(built);
    want.replace(at, kScriptSettingsPlace.size(),
                 std::string(R"({"callBytesLimit":16384,"handler":"quillmar","key":")") + std::string(kKey) +
                     R"(","pageIdBytes":16})");
    EXPECT_EQ(*script, want);
}

TEST(ScriptInterface, AScriptWithoutExactlyOnePlaceIsRefused) {
    const std::string place(kScriptSettingsPlace);
    for (const std::string& script : {std::string(), std::string("(function(w,s){})(window,{});"),
                                      "(function(w,s){})(window," + place + "," + place + ");"}) {
        EXPECT_FALSE(page_script_interface(script, "quillmar", kKey)) << script;
    }
}

}  // namespace
}  // namespace shell
