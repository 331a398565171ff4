/*
 * Checks how command arguments are read from JSON into typed values, and the exact wording of each
 * refusal. A table of malformed calls goes through the harness, so every row covers a whole call
 * from command name to reply text. The other tests hand parsed JSON straight to the readers and
 * look at the values that come out. Many rows depend on the order in which arguments and fields
 * are examined, because the first fault found is the only one reported. The last test empties a
 * string at the bottom of a very deep value.
 */
#include "harness.h"

#include <gtest/gtest.h>

namespace app {
namespace {

using testing::Harness;

// One refused call, with the two parts of its message that cannot be worked out from the call
// alone. The pointers own nothing, so whatever text they point at must outlive the loop that reads
// the rows.
struct Malformed {
    const char* command;
    const char* args;
    const char* argument;  // named in the failure
    const char* reason;
};

// The members of an entry without the enclosing braces, so that a test can append further members
// before it closes the object. It names the seven fields an entry must have and leaves out otp,
// which is optional.
constexpr const char* kEntry =
    R"("title":"t","username":"u","password":"p","url":"","notes":"","tags":[],"customFields":[])";

// Each call is refused before its body runs, with the argument reader's exact text.
TEST(ArgumentReader, MalformedArgumentsGiveTheirExactTexts) {
    const std::string entry = kEntry;
    // Like kEntry but in braces and one field short: title here, customFields in the next one.
    // Each gives a single missing field, so the message can name no other.
    const std::string no_title = R"({"username":"u","password":"p","url":"","notes":"","tags":[],"customFields":[]})";
    const std::string no_fields = R"({"title":"t","username":"u","password":"p","url":"","notes":"","tags":[]})";
    // These strings own the text whose c_str() pointers the table below keeps, so they come first
    // and must not change while it is in use. The rows pick them by index, so a new one belongs at
    // the end. Where kEntry is followed by a second customFields, the later key wins over the
    // empty list, which is how the faulty field gets to the reader.
    const std::string cases_text[] = {
        R"({"group":"g","input":)" + no_title + "}",
        R"({"group":"g","input":)" + no_fields + "}",
        R"({"group":"g","input":{)" + entry + R"(,"customFields":[{"key":"k","value":"v","protected":null}]}})",
        R"({"group":"g","input":{"tags":"x","username":"u"}})",
        R"({"group":"g","input":{"username":5,"title":6}})",
        R"({"group":"g","input":["t","u","p","","",[],null]})",
        R"({"group":"g","input":["t","u","p","","",[],null,[],1]})",
        R"({"group":"g","input":null})",
        R"({"input":{)" + entry + "}}",
        R"({"group":"g","input":{)" + entry + R"(,"customFields":[["k","v"]]}})",
    };
    // Rows with two faults fix the order of checking. With path 5 and keyFile 5, vault_open blames
    // path. In cases_text[3] the wrong type of tags is reported although title is missing too, and
    // in cases_text[4] the 6 of title is reported although username stands first in the text.
    // Records given as arrays are measured against their field count: seven elements are too few
    // for the eight of an entry, and nine are refused as too many.
    const Malformed cases[] = {
        // Missing, null and wrong types of plain arguments.
        {"recent_forget", "{}", "path", "command recent_forget missing required key path"},
        {"recent_forget", R"({"path":null})", "path", "invalid type: null, expected a string"},
        {"recent_forget", R"({"path":5})", "path", "invalid type: integer `5`, expected a string"},
        {"vault_open", R"({"Path":"v.kdbx"})", "path", "command vault_open missing required key path"},
        {"vault_open", R"({"path":"v.kdbx","keyFile":7})", "keyFile", "invalid type: integer `7`, expected a string"},
        {"vault_open", R"({"path":5,"keyFile":5})", "path", "invalid type: integer `5`, expected a string"},
        {"vault_open", R"({"path":"a\u0000b"})", "path",
         R"(invalid value: string "a\0b", expected a path without NUL characters)"},
        {"vault_open", R"({"path":"v.kdbx","keyFile":"k\u0000"})", "keyFile",
         R"(invalid value: string "k\0", expected a path without NUL characters)"},
        {"vault_open", R"({"path":"v.kdbx","password":true})", "password",
         "invalid type: boolean `true`, expected a string"},
        {"entry_get", "{}", "id", "command entry_get missing required key id"},
        {"entry_delete", R"({"id":["x"]})", "id", "invalid type: sequence, expected a string"},
        {"bridge_pair_answer", R"({"clientId":"c","accept":"yes"})", "accept",
         R"(invalid type: string "yes", expected a boolean)"},
        {"bridge_pair_answer", R"({"clientId":"c"})", "accept", "command bridge_pair_answer missing required key accept"},
        {"recovery_mark", R"({"id":"x","index":1,"used":null})", "used", "invalid type: null, expected a boolean"},
        {"group_place", R"({"id":"x","parent":"y","order":["a",1]})", "order",
         "invalid type: integer `1`, expected a string"},
        {"group_place", R"({"id":"x","parent":"y","order":{}})", "order", "invalid type: map, expected a sequence"},
        // Indexes take non-negative integers only.
        {"entry_restore", R"({"id":"x","index":3.0})", "index", "invalid type: floating point `3.0`, expected u64"},
        {"entry_restore", R"({"id":"x","index":2.5})", "index", "invalid type: floating point `2.5`, expected u64"},
        {"entry_restore", R"({"id":"x","index":-1})", "index", "invalid value: integer `-1`, expected u64"},
        {"entry_restore", R"({"id":"x","index":1e3})", "index",
         "invalid type: floating point `1000.0`, expected u64"},
        {"entry_restore", R"({"id":"x","index":"1"})", "index", R"(invalid type: string "1", expected u64)"},
        // Records.
        {"entry_save", cases_text[0].c_str(), "input", "missing field `title`"},
        {"entry_save", cases_text[1].c_str(), "input", "missing field `customFields`"},
        {"entry_save", cases_text[2].c_str(), "input", "invalid type: null, expected a boolean"},
        {"entry_save", cases_text[3].c_str(), "input", R"(invalid type: string "x", expected a sequence)"},
        {"entry_save", cases_text[4].c_str(), "input", "invalid type: integer `6`, expected a string"},
        {"entry_save", cases_text[5].c_str(), "input", "invalid length 7, expected struct EntryInputDto with 8 elements"},
        {"entry_save", cases_text[6].c_str(), "input", "invalid length 9, expected fewer elements in array"},
        {"entry_save", cases_text[7].c_str(), "input", "invalid type: null, expected struct EntryInputDto"},
        {"entry_save", cases_text[8].c_str(), "group", "command entry_save missing required key group"},
        {"entry_save", cases_text[9].c_str(), "input", "invalid length 2, expected struct FieldInputDto with 3 elements"},
        {"otp_apply", R"({"choices":{}})", "choices", "invalid type: map, expected a sequence"},
        {"otp_apply", R"({"choices":[{"key":0,"target":"new"},{"key":-1,"target":"new"}]})", "choices",
         "invalid value: integer `-1`, expected u64"},
        {"otp_apply", R"({"choices":[[0]]})", "choices", "invalid length 1, expected struct OtpChoice with 2 elements"},
        {"otp_apply", R"({"choices":[{"target":"new"}]})", "choices", "missing field `key`"},
        {"vault_import_copy", R"({"request":["a",null,null,"b",null]})", "request",
         "invalid length 5, expected struct CopyRequest with 6 elements"},
        {"vault_import_copy", R"({"request":{"source":"a"}})", "request", "missing field `dest`"},
        {"vault_import_copy", R"({"request":{"source":"a","dest":"b\u0000"}})", "request",
         R"(invalid value: string "b\0", expected a path without NUL characters)"},
        {"vault_import_copy", R"({"request":"a"})", "request", R"(invalid type: string "a", expected struct CopyRequest)"},
        {"generate", R"({"options":{}})", "options", "missing field `mode`"},
        {"generate", R"({"options":["password"]})", "options",
         "invalid length 1, expected struct GenOptions with 11 elements"},
        {"generate", R"({"options":{"mode":"password","length":-3}})", "options",
         "invalid value: integer `-3`, expected u64"},
        {"generate", R"({"options":{"mode":"password","digits":"no"}})", "options",
         R"(invalid type: string "no", expected a boolean)"},
        // Unit variants.
        {"vault_import", R"({"path":"x","mode":"Merge"})", "mode", "unknown variant `Merge`, expected `open` or `merge`"},
        {"vault_import", R"({"path":"x","mode":{"merge":1}})", "mode", "invalid type: integer `1`, expected unit variant"},
        {"vault_import", R"({"path":"x","mode":{}})", "mode", "invalid value: map, expected map with a single key"},
        {"vault_import", R"({"path":"x","mode":{"open":null,"merge":null}})", "mode",
         "invalid value: map, expected map with a single key"},
        {"vault_import", R"({"path":"x","mode":5})", "mode", "invalid type: integer `5`, expected string or map"},
        {"vault_import", R"({"path":"x"})", "mode", "command vault_import missing required key mode"},
        // Settings from the argument.
        {"settings_set", R"({"settings":"x"})", "settings", R"(invalid type: string "x", expected struct Settings)"},
        {"settings_set", R"({"settings":{"groupSort":"Name"}})", "settings",
         "unknown variant `Name`, expected `name` or `manual`"},
        {"settings_set", R"({"settings":{"autoLockMinutes":-1}})", "settings", "invalid value: integer `-1`, expected u32"},
        {"settings_set", R"({"settings":{"autoLockMinutes":4294967296}})", "settings",
         "invalid value: integer `4294967296`, expected u32"},
        {"settings_set", R"({"settings":{"clipboardClearSeconds":1.5}})", "settings",
         "invalid type: floating point `1.5`, expected u32"},
        {"settings_set", R"({"settings":[1,2,"name",true,[],6]})", "settings",
         "invalid length 6, expected fewer elements in array"},
        {"settings_set", R"({"settings":{"recent":[{"keyFile":null}]}})", "settings", "missing field `path`"},
        {"settings_set", R"({"settings":{"recent":[["p"]]}})", "settings",
         "invalid length 1, expected struct RecentVault with 3 elements"},
    };
    // All rows share this harness, so a call that slipped through could leave its effect behind
    // for the rows after it and for the settings check at the end.
    Harness h;
    for (const auto& c : cases) {
        const auto reply = h.call(c.command, c.args);
        // An unhandled call ends the whole test, as it has no refusal text worth comparing. The
        // checks after it use EXPECT, so one wrong row does not hide the others.
        ASSERT_TRUE(reply.handled) << c.command;
        EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
        // For the first row this builds: invalid args `path` for command `recent_forget`: command
        // recent_forget missing required key path. The command's name comes twice there, once from
        // this frame and once from the reason.
        EXPECT_EQ(reply.text,
                  std::string("invalid args `") + c.argument + "` for command `" + c.command + "`: " + c.reason)
            << c.args;
    }
    // Nothing was changed by the refused settings.
    EXPECT_EQ(h.state->settings_get(), Settings{});
}

// Uses Args directly on a payload, without running a command, because the interest here is in the
// values read and not in the messages.
TEST(ArgumentReader, OptionalTextsAndUnknownKeys) {
    Payload p;
    p.json = Json::parse(R"({"a":null,"b":"","keyfile":"k","c":"x","c":"y"})");
    Args args("vault_open", p);
    // A null and an absent key both give nullopt, while an empty string remains a value that is
    // present. Code that asks for an optional text can therefore tell "not given" from "given but
    // empty".
    EXPECT_EQ(args.opt_text("a").value(), std::nullopt);
    EXPECT_EQ(args.opt_text("b").value(), std::optional<std::string>(""));
    // Keys are matched exactly: a wrongly cased key is simply absent.
    EXPECT_EQ(args.opt_text("keyFile").value(), std::nullopt);
    // The later of two equal keys wins.
    EXPECT_EQ(args.text("c").value(), "y");
}

// Records can be written as objects, matched by key, or as arrays, matched by position. Both forms
// must lead to the same typed result.
TEST(ArgumentReader, RecordsKeepOptionalFieldsAndSkipUnknownOnes) {
    // The unknown id is passed over and the null otp counts as not given, so neither of the
    // appended members disturbs the seven fields from kEntry.
    auto input = read_entry_input(Json::parse(std::string("{") + kEntry + R"(,"id":"ignored","otp":null})"));
    ASSERT_TRUE(input.has_value()) << input.error();
    EXPECT_EQ(input->title, "t");
    EXPECT_FALSE(input->otp.has_value());
    EXPECT_TRUE(input->custom_fields.empty());

    // By position nothing can be left out: all eight elements are there, with otp seventh and the
    // custom fields last. Each custom field is again an array of three, and its third element
    // becomes protect.
    auto positional = read_entry_input(
        Json::parse(R"(["t","u","p","w","n",["a"],"otpauth://x",[["k","v",true]]])"));
    // An assertion and not an expectation, because the lines after it reach into the value and the
    // first custom field, which must exist for that.
    ASSERT_TRUE(positional.has_value()) << positional.error();
    EXPECT_EQ(positional->otp->view(), "otpauth://x");
    ASSERT_EQ(positional->custom_fields.size(), 1u);
    EXPECT_TRUE(positional->custom_fields[0].protect);

    // Only mode is required. A separator given as null and a digits key that is absent both stay
    // unset, so the reader puts in no default for them and leaves that choice to its caller.
    auto options = read_gen_options(Json::parse(R"({"mode":"passphrase","separator":null,"words":4})"));
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->words, 4u);
    EXPECT_FALSE(options->separator.has_value());
    EXPECT_FALSE(options->digits.has_value());

    // A variant can also be written as a map with one key, and then the value must be null. The
    // table above shows the neighbours that are refused: {"merge":1}, an empty map and a map with
    // two keys.
    EXPECT_EQ(read_import_mode(Json::parse(R"({"merge":null})")).value(), ImportMode::Merge);
    EXPECT_EQ(read_otp_choices(Json::array()).value().size(), 0u);
}

// Scrubbing reaches a secret at the bottom of arguments nested far deeper than the argument
// reader accepts, without running out of stack.
TEST(ArgumentReader, ScrubbingDeepArgumentsKeepsTheStack) {
    constexpr std::size_t depth = 100000;
    // Builds 100000 opening brackets, the string and 100000 closing brackets, so that taking
    // element 0 exactly depth times arrives at the string.
    std::string text(depth, '[');
    text += R"("secret")";
    text.append(depth, ']');
    Json value = Json::parse(text);
    scrub_json(value);
    // Going down by pointer copies nothing. Copying a level would copy everything nested below it
    // as well.
    const Json* inner = &value;
    for (std::size_t i = 0; i < depth; ++i) inner = &(*inner)[0];
    ASSERT_TRUE(inner->is_string());
    // The string is emptied where it stands: it is still a string, and the arrays around it still
    // lead to it.
    EXPECT_EQ(inner->get_ref<const std::string&>(), "");
}

}  // namespace
}  // namespace app
