/*
 * Checks how settings are read, written and kept, how an open vault is locked and reported, and
 * how identifiers and key derivation settings are judged. The parser and writer are first tested
 * as plain functions on text, then through an AppState that keeps its settings in a temporary
 * folder, where file bytes, mode and inode show what was really written. Locking tests move a
 * clock by hand instead of waiting, and they need a vault installed and touched before idle time
 * means anything. Command tests go through the harness and compare the JSON replies.
 */
#include "harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <sys/stat.h>

#include <fstream>

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test_support::TempDir;

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// can be read back at once. An existing file is truncated in place and keeps its inode and mode,
// which the replacement test relies on. A failed open goes unreported.
void write_file(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Binary mode keeps the bytes exact for comparison with what was written. A file that cannot be
// opened reads as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned mode_of(const fs::path& p) {
    // Zeroed first because the result of stat is not checked: a missing file then gives mode 0,
    // which matches neither 0600 nor 0700. The mask drops the file type bits.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(SettingsFile, ReadsTolerantlyAndRefusesWhatIsMalformed) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: reads
    };
    // Columns count bytes from 1 and start over on each line. In {"autoLockMinutes":-1} the brace
    // is column 1, the quoted key 2 to 18, the colon 19 and the value 20 to 21, so the error says
    // 21; a byte order mark in front adds three bytes and gives 24. Unknown keys may repeat, known
    // ones may not. A record may also be an array of its fields in order, which is why a sixth
    // element is one too many for the settings.
    const Case cases[] = {
        {"{}", nullptr},
        {R"({"groupSort":"manual"})", nullptr},
        {R"({"other":{"deep":[1,2]},"quickUnlock":false})", nullptr},
        {R"({"groupSort":{"manual":null}})", nullptr},
        {R"([7, 8])", nullptr},
        {R"({"recent":[{"path":"/a.kdbx"}]})", nullptr},
        {"{} \r\n\t", nullptr},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"{", "EOF while parsing a value at line 1 column 1"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"{}\nx", "trailing characters at line 2 column 1"},
        // A fault in the record is placed at its last character: the value, the repeated key, or
        // the end of the record that misses a field.
        {R"({"autoLockMinutes":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 21"},
        {"\xEF\xBB\xBF{\"autoLockMinutes\":-1}", "invalid value: integer `-1`, expected u32 at line 1 column 24"},
        {R"({"autoLockMinutes":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 22"},
        {R"({"autoLockMinutes":"5"})", "invalid type: string \"5\", expected u32 at line 1 column 22"},
        {"{\n  \"autoLockMinutes\": 5,\n  \"clipboardClearSeconds\": true\n}\n",
         "invalid type: boolean `true`, expected u32 at line 3 column 31"},
        {R"({"groupSort":"Name"})", "unknown variant `Name`, expected `name` or `manual` at line 1 column 19"},
        {R"({"quickUnlock":true,"quickUnlock":false})", "duplicate field `quickUnlock` at line 1 column 33"},
        {R"({"x":1,"x":2})", nullptr},
        {R"({"recent":[{"keyFile":null}]})", "missing field `path` at line 1 column 27"},
        {R"({"recent":[{"path":"a","path":"b"}]})", "duplicate field `path` at line 1 column 29"},
        {R"({"recent":[{"path":"a"}, {"path":"b\"]}", "exists":1}], "other":[]})",
         "invalid type: integer `1`, expected a boolean at line 1 column 52"},
        {R"({"recent":[["a", null], 7]})", "invalid type: integer `7`, expected struct RecentVault at line 1 column 25"},
        {R"({"recent":{}})", "invalid type: map, expected a sequence at line 1 column 12"},
        {R"([1, 2, "name", true, [], 6])", "invalid length 6, expected fewer elements in array at line 1 column 27"},
        {"\"settings\"\n", "invalid type: string \"settings\", expected struct Settings at line 1 column 10"},
    };
    for (const auto& c : cases) {
        auto s = settings_from_file_text(c.text);
        if (c.error == nullptr) {
            // The streamed message is evaluated only if the check fails, so error() is not called
            // on a result that holds a value.
            EXPECT_TRUE(s.has_value()) << c.text << ": " << s.error();
        } else {
            // ASSERT rather than EXPECT, because the next check calls error(), which needs a
            // result without a value.
            ASSERT_FALSE(s.has_value()) << c.text;
            EXPECT_EQ(s.error(), c.error) << c.text;
        }
    }
    // Members the text leaves out take their defaults: 5 minutes, 30 seconds and quick unlock on.
    auto manual = settings_from_file_text(R"({"groupSort":"manual","unknown":null})").value();
    EXPECT_EQ(manual.group_sort, GroupSort::Manual);
    EXPECT_EQ(manual.auto_lock_minutes, 5u);
    EXPECT_EQ(manual.clipboard_clear_seconds, 30u);
    EXPECT_TRUE(manual.quick_unlock);
    // Array elements fill the fields by position, so 7 and 8 become the minutes and the seconds,
    // and the remaining fields keep their defaults.
    auto short_array = settings_from_file_text("[7, 8]").value();
    EXPECT_EQ(short_array.auto_lock_minutes, 7u);
    EXPECT_EQ(short_array.clipboard_clear_seconds, 8u);
    EXPECT_EQ(short_array.group_sort, GroupSort::Name);
    // Object and array records may be mixed in one list. The first names only its path, so its key
    // file is absent and exists is false.
    auto recent = settings_from_file_text(R"({"recent":[{"path":"/a.kdbx"}, ["/b", "/k", true]]})").value();
    ASSERT_EQ(recent.recent.size(), 2u);
    EXPECT_EQ(recent.recent[0], (RecentVault{"/a.kdbx", std::nullopt, false}));
    EXPECT_EQ(recent.recent[1], (RecentVault{"/b", "/k", true}));
    // Deep nesting is refused rather than followed, at the bracket one level too deep.
    EXPECT_EQ(settings_from_file_text(" " + std::string(200, '[') + std::string(200, ']')).error(),
              "recursion limit exceeded at line 1 column 130");
}

TEST(SettingsFile, WritesPrettyWithEveryMember) {
    // The exact text matters because the state compares file bytes before it writes: two-space
    // indent, fixed member order, an empty list on one line and no newline at the end.
    EXPECT_EQ(settings_file_text(Settings{}),
              "{\n  \"autoLockMinutes\": 5,\n  \"clipboardClearSeconds\": 30,\n  \"groupSort\": \"name\",\n"
              "  \"quickUnlock\": true,\n  \"recent\": []\n}");
    Settings s;
    s.group_sort = GroupSort::Manual;
    s.recent = {RecentVault{"/a.kdbx", std::nullopt, true}, RecentVault{"/b.kdbx", "/k.key", false}};
    // An absent key file is written as null instead of being left out, so each record has the same
    // three members.
    EXPECT_EQ(settings_file_text(s),
              "{\n  \"autoLockMinutes\": 5,\n  \"clipboardClearSeconds\": 30,\n  \"groupSort\": \"manual\",\n"
              "  \"quickUnlock\": true,\n  \"recent\": [\n    {\n      \"path\": \"/a.kdbx\",\n"
              "      \"keyFile\": null,\n      \"exists\": true\n    },\n    {\n      \"path\": \"/b.kdbx\",\n"
              "      \"keyFile\": \"/k.key\",\n      \"exists\": false\n    }\n  ]\n}");
    EXPECT_EQ(settings_from_file_text(settings_file_text(s)).value(), s);
    // The JSON value itself dumps to a single line; only the file text is indented.
    EXPECT_EQ(settings_to_json(s).dump().find('\n'), std::string::npos);
}

TEST(AppSettings, DamagedOrMissingFileGivesDefaultsAndWritesNothing) {
    TempDir dir;
    // The third text holds a valid groupSort beside a bad number. Defaults are expected for the
    // whole record, so nothing is salvaged from a file that fails to parse.
    for (std::string_view text : {"", "{", "{\"autoLockMinutes\": 1.5, \"groupSort\": \"manual\"}", "\x89PNG"}) {
        const auto file = dir.path / "settings.json";
        write_file(file, text);
        AppState state(file);
        EXPECT_EQ(state.settings_get(), Settings{}) << text;
        // Loading must leave a damaged file byte for byte as it was, so its owner can still repair
        // it.
        EXPECT_EQ(read_file(file), text);
    }
    AppState missing(dir.path / "nothing" / "settings.json");
    EXPECT_EQ(missing.settings_get(), Settings{});
    // Not even the parent folder may appear merely because a state was constructed.
    EXPECT_FALSE(fs::exists(dir.path / "nothing"));
}

TEST(AppSettings, SetClampsKeepsRecentAndWritesAPrivateFile) {
    TempDir dir;
    // This folder does not exist yet, so the first settings_set has to create it, and its mode can
    // be checked below.
    const auto folder = dir.path / "app.quillmar";
    const auto file = folder / "settings.json";
    testing::Harness h(file);
    struct Case {
        std::uint32_t minutes, seconds, want_minutes, want_seconds;
    };
    // Minutes are limited to 0 through 240 and seconds to 5 through 600. Zero minutes survives
    // because it means no idle lock, while zero seconds is raised to 5. The last case sends the
    // largest 32-bit value, which must be clamped to 240 and 600 and not wrap.
    for (auto c : {Case{0, 0, 0, 5}, Case{241, 5, 240, 5}, Case{240, 6, 240, 6}, Case{7, 601, 7, 600},
                   Case{4294967295u, 4294967295u, 240, 600}}) {
        Json args = {{"settings",
                      {{"autoLockMinutes", c.minutes},
                       {"clipboardClearSeconds", c.seconds},
                       {"groupSort", "manual"},
                       {"recent", Json::array({{{"path", "/sent.kdbx"}}})}}}};
        auto reply = h.call("settings_set", args.dump());
        ASSERT_TRUE(reply.ok) << reply.text;
        auto got = Json::parse(reply.text);
        EXPECT_EQ(got["autoLockMinutes"], c.want_minutes);
        EXPECT_EQ(got["clipboardClearSeconds"], c.want_seconds);
        EXPECT_EQ(got["groupSort"], "manual");
        // The request named /sent.kdbx, yet the list stays empty: recent vaults are kept by the
        // state and cannot be set through this command.
        EXPECT_EQ(got["recent"], Json::array());
    }
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    // The file holds the last case of the loop, already clamped, so the limits apply to what is
    // stored and not just to the reply.
    auto stored = settings_from_file_text(read_file(file)).value();
    EXPECT_EQ(stored.auto_lock_minutes, 240u);
    EXPECT_EQ(stored.clipboard_clear_seconds, 600u);
    // Only settings.json is left in the folder: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // A second state reads what the first wrote.
    AppState again(file);
    EXPECT_EQ(again.settings_get().group_sort, GroupSort::Manual);
}

TEST(AppSettings, FileIsReplacedOnlyWhenItsBytesChange) {
    TempDir dir;
    const auto file = dir.path / "settings.json";
    // Renaming a new file over the old one changes the inode, while writing in place keeps it.
    // That tells a replacement from no write at all, even when the bytes are equal.
    const auto inode = [&] {
        struct stat st {};
        ::stat(file.c_str(), &st);
        return st.st_ino;
    };
    AppState state(file);
    state.recent_add(dir.path / "a.kdbx", std::nullopt);
    const auto written = inode();
    const std::string text = read_file(file);

    // Opening the newest vault again changes nothing: the file is not replaced.
    state.recent_add(dir.path / "a.kdbx", std::nullopt);
    EXPECT_EQ(inode(), written);

    // The same bytes under another mode, or a file edited meanwhile, are written again.
    ::chmod(file.c_str(), 0644);
    // The list and its text are unchanged, so the mode alone has to trigger this write, which
    // brings back 0600.
    state.recent_add(dir.path / "a.kdbx", std::nullopt);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_NE(inode(), written);
    // Three edits: one byte longer, the same length with the closing brace turned into a bracket,
    // and empty. The second would slip past a comparison of sizes alone.
    for (const std::string& edited : {text + " ", text.substr(0, text.size() - 1) + "]", std::string()}) {
        write_file(file, edited);
        state.recent_add(dir.path / "a.kdbx", std::nullopt);
        // The state writes its own copy in memory and does not merge or adopt what was edited into
        // the file.
        EXPECT_EQ(read_file(file), text);
    }
    state.recent_add(dir.path / "b.kdbx", std::nullopt);
    EXPECT_EQ(settings_from_file_text(read_file(file)).value().recent.size(), 2u);
}

TEST(AppSettings, RecentVaultsStayEightNewestFirstWithoutDuplicates) {
    TempDir dir;
    const auto file = dir.path / "settings.json";
    AppState state(file);
    // Nine vaults go into a list of eight, so v1 drops off the end and v9 down to v2 remain.
    for (int i = 1; i <= 9; ++i) state.recent_add(dir.path / fmt::format("v{}.kdbx", i), "/k.key");
    // Created after the vaults were added, so exists can only be true below if it is worked out
    // when the settings are asked for.
    write_file(dir.path / "v7.kdbx", "x");
    auto s = state.settings_get();
    ASSERT_EQ(s.recent.size(), 8u);
    EXPECT_EQ(s.recent.front().path, (dir.path / "v9.kdbx").string());
    EXPECT_EQ(s.recent.back().path, (dir.path / "v2.kdbx").string());
    EXPECT_TRUE(s.recent[2].exists);   // v7 is on disk
    EXPECT_FALSE(s.recent[0].exists);  // v9 is not, and stays listed

    // Re-opening moves it to the front, with this time's key-file choice.
    state.recent_add(dir.path / "v3.kdbx", std::nullopt);
    s = state.settings_get();
    ASSERT_EQ(s.recent.size(), 8u);
    EXPECT_EQ(s.recent.front().path, (dir.path / "v3.kdbx").string());
    EXPECT_FALSE(s.recent.front().key_file.has_value());
    EXPECT_EQ(std::count_if(s.recent.begin(), s.recent.end(),
                            [&](const RecentVault& r) { return r.path == (dir.path / "v3.kdbx").string(); }),
              1);
    // An empty key file path counts as no key file. This ninth distinct path also pushes out v2,
    // so the list stays at eight.
    state.recent_add(dir.path / "empty-key.kdbx", std::string());
    EXPECT_FALSE(state.settings_get().recent.front().key_file.has_value());

    // Forgetting matches the text exactly.
    const auto before = state.settings_get().recent.size();
    // Differs from the listed path only in the capital V, so nothing may be removed.
    state.recent_forget((dir.path / "V3.kdbx").string());
    EXPECT_EQ(state.settings_get().recent.size(), before);
    state.recent_forget((dir.path / "v3.kdbx").string());
    EXPECT_EQ(state.settings_get().recent.size(), before - 1);
    EXPECT_EQ(settings_from_file_text(read_file(file)).value().recent.size(), before - 1);

    // A path that is not UTF-8 is kept as text with replacement characters.
    state.recent_add(fs::path(std::string("/odd\xff.kdbx")), std::nullopt);
    // The single byte 0xFF becomes U+FFFD, which is the three bytes EF BF BD in UTF-8.
    EXPECT_EQ(state.settings_get().recent.front().path, "/odd\xef\xbf\xbd.kdbx");
}

// A state on a clock that the test moves.
struct ClockedState {
    // The clock captures this, so the object must stay where it was built; a copy would still read
    // the first object's time. Without a settings path, nothing is written to disk.
    ClockedState() : state(std::nullopt, [this] { return now; }) {}
    void open_vault(std::string path) {
        Session s;
        s.database.db = kdbx::Database::fresh({});
        s.path = std::move(path);
        s.key = core::Credentials{kdbx::SecretBytes{'p', 'w'}, std::nullopt};
        // The quick unlock day is counted from this instant, whereas the idle lock is counted from
        // the last touch, made right after the install.
        s.opened_at = now;
        state.vault().install(std::move(s));
        state.touch();
    }
    // Declared before state so that it is initialised before the state's constructor can call the
    // clock. Starting well above zero leaves room for tests to ask about earlier instants.
    Instant now = Instant{} + std::chrono::hours(1000);
    AppState state;
};

TEST(AppLocking, LockFillsTheQuickUnlockCacheForADayAfterOpening) {
    ClockedState c;
    c.open_vault("/v/a.kdbx");
    c.now += 23h + 59min;
    c.state.lock();
    EXPECT_FALSE(c.state.is_open());
    // Reaching the biometric step shows that the lock, at an age of 23 h 59 min, did fill the
    // cache. The other message would mean there was nothing usable in it.
    ASSERT_EQ(vault_quick_unlock_blocking(c.state).error(), "biometric unlock is not available on this system");
    // The age is now exactly 24 hours, which already counts as expired: the password is demanded
    // and the entry is gone.
    c.now += 1min;
    EXPECT_EQ(vault_quick_unlock_blocking(c.state).error(), "enter the master password to unlock");
    EXPECT_FALSE(c.state.quick_unlock_present());

    c.open_vault("/v/b.kdbx");
    // Here the day runs out while the vault is still open, so locking must not fill the cache at
    // all.
    c.now += 24h;
    c.state.lock();
    EXPECT_FALSE(c.state.quick_unlock_present());

    // Turning quick unlock off clears a filled cache.
    c.open_vault("/v/c.kdbx");
    c.state.lock();
    EXPECT_EQ(c.state.quick_unlock_take(), std::optional<std::string>("/v/c.kdbx"));
    Settings off;
    off.quick_unlock = false;
    c.state.settings_set(off);
    EXPECT_FALSE(c.state.quick_unlock_present());
    // With the setting off, a vault opened and locked afterwards must not fill the cache either.
    c.open_vault("/v/d.kdbx");
    c.state.lock();
    EXPECT_FALSE(c.state.quick_unlock_present());
    // Locking with nothing open does nothing.
    c.state.lock();
}

TEST(AppLocking, IdleLockFollowsTheSetting) {
    ClockedState c;
    Settings one;
    one.auto_lock_minutes = 1;
    c.state.settings_set(one);
    EXPECT_FALSE(c.state.lock_if_idle(c.now + 1h));  // nothing open
    c.open_vault("/v/a.kdbx");
    // With a limit of one minute, 59 seconds is too short and 60 seconds, checked below, is
    // enough: the limit itself counts as idle.
    EXPECT_FALSE(c.state.lock_if_idle(c.now + 59s));
    EXPECT_FALSE(c.state.lock_if_idle(c.now - 10min));  // an earlier instant counts as no time
    EXPECT_TRUE(c.state.is_open());
    EXPECT_TRUE(c.state.lock_if_idle(c.now + 60s));
    EXPECT_FALSE(c.state.is_open());

    // Activity postpones it.
    c.open_vault("/v/a.kdbx");
    c.now += 50s;
    c.state.touch();
    // This instant is 80 seconds after opening but only 30 after the touch, so it passes only if
    // idle time restarts at the touch.
    EXPECT_FALSE(c.state.lock_if_idle(c.now + 30s));

    Settings never;
    // Zero turns the idle lock off; it does not mean lock at once.
    never.auto_lock_minutes = 0;
    c.state.settings_set(never);
    EXPECT_FALSE(c.state.lock_if_idle(c.now + 1000h));
    EXPECT_TRUE(c.state.is_open());
}

TEST(AppState, StatusDescribesTheOpenVault) {
    testing::Harness h;
    Session s;
    s.database = core::vault_create_new("  Home ", core::KdfParams{});
    // A newly created vault is altered to look like one opened from a 3.1 file, so no such file is
    // needed. The 60000 rounds are below the 100000 that count as strong, hence kdfWeak.
    s.database.db.format.major = 3;
    s.database.db.format.minor = 1;
    s.database.db.format.kdf = kdbx::KdfSettings{kdbx::KdfKind::AesKdf, 60000, 0, 0, 0, 0};
    s.database.db.format.cipher = kdbx::Cipher::Aes256;
    s.database.opened_version = core::Version{3, 1};
    s.path = "/v/home.kdbx";
    s.unsaved = true;
    // Installed straight into the harness's state, so the vault_status command sees it without an
    // unlock.
    h.state->vault().install(std::move(s));
    auto status = Json::parse(h.call("vault_status").text);
    EXPECT_EQ(status["unlocked"], true);
    EXPECT_EQ(status["path"], "/v/home.kdbx");
    EXPECT_EQ(status["unsaved"], true);
    EXPECT_EQ(status["info"]["format"], "KDBX 3.1");
    // Saving would move the 3.1 vault to 4.1, and that difference is what formatChangesOnSave
    // reports.
    EXPECT_EQ(status["info"]["savesAs"], "KDBX 4.1");
    EXPECT_EQ(status["info"]["formatChangesOnSave"], true);
    EXPECT_EQ(status["info"]["kdfWeak"], true);
    EXPECT_EQ(status["info"]["cipher"], "AES-256");
    h.call("vault_lock");
    // Compared as text, which also fixes the member order and requires null, not absence, for path
    // and info once locked.
    EXPECT_EQ(h.call("vault_status").text, R"({"unlocked":false,"path":null,"info":null,"unsaved":false})");
}

TEST(AppState, WeakKeyDerivation) {
    using kdbx::KdfKind;
    struct Case {
        kdbx::KdfSettings kdf;
        bool weak;
    };
    // Cases sit on either side of each limit. AES needs 100000 rounds, so 99999 is weak. Argon2
    // needs 16 MiB, so one byte less is weak even with three iterations, and it needs two
    // iterations, so 64 MiB with only one is weak too.
    for (auto [kdf, weak] : {
             Case{{KdfKind::AesKdf, 99999, 0, 0, 0, 0}, true},
             Case{{KdfKind::AesKdf, 100000, 0, 0, 0, 0}, false},
             Case{{KdfKind::Argon2id, 0, (16u << 20) - 1, 3, 2, 0x13}, true},
             Case{{KdfKind::Argon2d, 0, 16u << 20, 2, 1, 0x13}, false},
             Case{{KdfKind::Argon2id, 0, 64u << 20, 1, 2, 0x13}, true},
         }) {
        EXPECT_EQ(kdf_is_weak(kdf), weak) << kdf.rounds << " " << kdf.memory << " " << kdf.iterations;
    }
}

TEST(AppState, ParseIdReadsStandardFormsOnly) {
    const auto id = parse_id("0123abcd-0000-4000-8000-00000000beef");
    ASSERT_TRUE(id.has_value());
    // Upper case and missing hyphens must give the same identifier, as must the braces and the urn
    // prefix below.
    EXPECT_EQ(parse_id("0123ABCD00004000800000000000BEEF").value(), *id);
    EXPECT_EQ(parse_id("{0123abcd-0000-4000-8000-00000000beef}").value(), *id);
    EXPECT_EQ(parse_id("urn:uuid:0123abcd-0000-4000-8000-00000000beef").value(), *id);
    // One digit too few and one character too many both fail, so a valid beginning is not enough.
    // Every failure gives the same message.
    for (std::string_view bad : {"", "0123abcd-0000-4000-8000-00000000bee", "0123abcd-0000-4000-8000-00000000beefx",
                                 "not an id"}) {
        EXPECT_EQ(parse_id(bad).error(), "invalid identifier") << bad;
    }
}

}  // namespace
}  // namespace app
