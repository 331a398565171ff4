/*
 * Drives the vault commands from end to end against real files in a temporary directory: creating,
 * opening, saving, merging, importing, searching and editing. Each test sends commands with JSON
 * arguments through a Harness and compares the reply, which is either JSON text or an error
 * message, then looks at the file or at a later reply to see the effect. A second Harness on the
 * same path plays another program, which is how the merge rules are exercised. A vault has to be
 * created or opened before entries and groups can be used, and locking ends that session. Some
 * tests reach below the commands, to the file format, the session or a hook in the save step, to
 * set up states that the commands do not offer.
 */
#include "harness.h"
#include "kdbx/bytes.h"
#include "kdbx/reader.h"
#include "kdbx/writer.h"
#include "tests/support/temp_dir.h"

#include "core/vault_save.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace app {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory and its own application state, since the framework builds a new
// fixture object for every test.
class VaultSession : public ::testing::Test {
protected:
    std::string path(std::string_view name) const { return (dir / name).string(); }
    testing::Reply call(std::string_view command, const Json& args) { return h.call(command, args.dump()); }
    // Creates a vault with default arguments, which extra can override. An override of null
    // replaces the value but leaves the key in place, so {"password", nullptr} sends an explicit
    // null and not a missing password.
    testing::Reply create(std::string_view name, const Json& extra = Json::object()) {
        Json args = {{"path", path(name)}, {"name", "Home"}, {"password", "correct horse"}};
        args.update(extra);
        return call("vault_create", args);
    }

    // The order of these members matters: dir is initialised from tmp, and members are destroyed
    // in reverse, so the harness is gone before the directory object is.
    test_support::TempDir tmp;
    fs::path dir = tmp.path;
    testing::Harness h;
};

TEST_F(VaultSession, CreateChecksItsInputsBeforeWriting) {
    std::ofstream(path("taken.kdbx")) << "x";
    // Opening a pipe for reading normally blocks until a writer appears, so the key file check has
    // to recognise it without waiting, or the test would hang.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    struct Case {
        const char* file;
        Json extra;
        const char* error;
    };
    // Each case changes only what it needs, so the remaining arguments are the valid defaults. An
    // empty password is too short, while a null one counts as not given and, with no key file,
    // leaves nothing to lock the vault with. /dev/zero has no end, so it must be refused before it
    // is read.
    const Case cases[] = {
        {"taken.kdbx", Json::object(), "a file with that name already exists"},
        {"short.kdbx", {{"password", "1234567"}}, "the master password must be at least 8 characters long"},
        // Seven characters in fourteen bytes are still seven.
        {"accents.kdbx", {{"password", "\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7"}},
         "the master password must be at least 8 characters long"},
        {"empty.kdbx", {{"password", ""}}, "the master password must be at least 8 characters long"},
        {"nokey.kdbx", {{"password", nullptr}}, "enter a master password, a key file or both"},
        {"missing-key.kdbx", {{"password", nullptr}, {"keyFile", path("none.key")}},
         "key file: No such file or directory"},
        {"dir-key.kdbx", {{"keyFile", dir.string()}}, "key file: not a regular file"},
        {"fifo-key.kdbx", {{"keyFile", path("pipe")}}, "key file: not a regular file"},
        {"device-key.kdbx", {{"keyFile", "/dev/zero"}}, "key file: not a regular file"},
    };
    for (const auto& c : cases) {
        const auto r = create(c.file, c.extra);
        EXPECT_EQ(r.text, c.error) << c.file;
        // The taken file existed beforehand and is left out; in the other cases a refused create
        // must not leave a file behind.
        if (std::string_view(c.file) != "taken.kdbx") {
            EXPECT_FALSE(fs::exists(path(c.file))) << c.file;
        }
    }
    // Failed attempts must not appear in the list of recent vaults either.
    EXPECT_EQ(h.state->settings_get().recent.size(), 0u);
}

TEST_F(VaultSession, CreateLockAndOpenAgain) {
    // A name of spaces only counts as blank, and the vault is called "Vault" instead.
    const auto created = create("home.kdbx", {{"name", "  "}});
    ASSERT_TRUE(created.ok) << created.text;
    auto status = Json::parse(created.text);
    EXPECT_EQ(status["info"]["name"], "Vault");
    EXPECT_EQ(status["info"]["format"], "KDBX 4.1");
    EXPECT_EQ(status["unsaved"], false);
    struct stat st {};
    ::stat(path("home.kdbx").c_str(), &st);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Locking answers null. Afterwards the status can still be asked for, but a save is refused.
    EXPECT_EQ(h.call("vault_lock").text, "null");
    EXPECT_EQ(Json::parse(h.call("vault_status").text)["unlocked"], false);
    EXPECT_EQ(h.call("vault_save").text, "the vault is locked");

    // Every failed open here starts from a locked vault, and each cause has its own message: a
    // wrong key, a missing file, a file of another kind and a directory.
    EXPECT_EQ(call("vault_open", {{"path", path("home.kdbx")}, {"password", "wrong horse"}}).text,
              "wrong master password or key file");
    EXPECT_EQ(call("vault_open", {{"path", path("none.kdbx")}, {"password", "x"}}).text,
              "could not read the file: No such file or directory");
    std::ofstream(path("text.kdbx")) << "not a vault at all";
    EXPECT_EQ(call("vault_open", {{"path", path("text.kdbx")}, {"password", "x"}}).text, "not a KeePass file");
    EXPECT_EQ(call("vault_open", {{"path", dir.string()}, {"password", "x"}}).text,
              "could not read the file: not a regular file");

    const auto opened = call("vault_open", {{"path", path("home.kdbx")}, {"password", "correct horse"}});
    ASSERT_TRUE(opened.ok) << opened.text;
    EXPECT_EQ(Json::parse(opened.text)["path"], path("home.kdbx"));
    const auto inspected = call("vault_inspect", {{"path", path("home.kdbx")}, {"password", "correct horse"}});
    EXPECT_EQ(Json::parse(inspected.text)["name"], "Vault");
    // The same directory gives a different prefix here than with vault_open, so the two commands
    // word their read errors separately.
    EXPECT_EQ(call("vault_inspect", {{"path", dir.string()}, {"password", "x"}}).text, "read/write error: not a regular file");
    EXPECT_EQ(h.state->settings_get().recent.front().path, path("home.kdbx"));
}

TEST_F(VaultSession, KeyFileAloneOpensAndIsRemembered) {
    {
        // The inner scope closes the stream, so all of the key is on disk before the vault is
        // created with it.
        std::ofstream key(path("vault.key"), std::ios::binary);
        // The cast keeps the low eight bits, so the values wrap: i = 37 gives 259, which is stored
        // as 3. The key therefore holds arbitrary bytes and not text.
        for (int i = 0; i < 100; ++i) key << static_cast<char>(i * 7);
    }
    ASSERT_TRUE(create("k.kdbx", {{"password", nullptr}, {"keyFile", path("vault.key")}}).ok);
    h.call("vault_lock");
    // An empty key file path counts as no key file, and as no password is sent either, there is
    // nothing to open the vault with.
    EXPECT_EQ(call("vault_open", {{"path", path("k.kdbx")}, {"keyFile", ""}}).text,
              "enter a master password, a key file or both");
    const auto opened = call("vault_open", {{"path", path("k.kdbx")}, {"keyFile", path("vault.key")}});
    ASSERT_TRUE(opened.ok) << opened.text;
    // The path of the key file is remembered with the vault's recent entry after a successful
    // open.
    EXPECT_EQ(h.state->settings_get().recent.front().key_file, std::optional<std::string>(path("vault.key")));
}

// A key file of a gibibyte (sparse here) is hashed as it is read: the vault opens with it, and
// a file with one byte changed at its end does not open it.
TEST_F(VaultSession, LargeKeyFileIsHashedWhole) {
    // One byte more than a gibibyte, so the last byte lies at offset 1073741824, past a whole
    // number of blocks for any power-of-two block size up to that. A reader that dropped a short
    // final block would miss it.
    const std::uint64_t size = (1ull << 30) + 1;
    { std::ofstream(path("big.key"), std::ios::binary); }
    // Extending a file with truncate fills it with zeros. It needs an existing file, which is why
    // an empty one is made first.
    ASSERT_EQ(::truncate(path("big.key").c_str(), static_cast<off_t>(size)), 0);
    ASSERT_TRUE(create("b.kdbx", {{"keyFile", path("big.key")}}).ok);
    h.call("vault_lock");
    const auto opened =
        call("vault_open", {{"path", path("b.kdbx")}, {"password", "correct horse"}, {"keyFile", path("big.key")}});
    ASSERT_TRUE(opened.ok) << opened.text;
    h.call("vault_lock");
    {
        // Opening for both reading and writing keeps the contents; for writing alone, the stream
        // would empty the file first.
        std::fstream key(path("big.key"), std::ios::binary | std::ios::in | std::ios::out);
        // Replaces the final zero byte in place, so the length stays the same and only the hash
        // can tell the two keys apart.
        key.seekp(static_cast<std::streamoff>(size - 1));
        key.put('x');
    }
    EXPECT_EQ(call("vault_open", {{"path", path("b.kdbx")}, {"password", "correct horse"}, {"keyFile", path("big.key")}})
                  .text,
              "wrong master password or key file");
}

TEST_F(VaultSession, SaveWritesOnlyOverItsOwnLastWrite) {
    ASSERT_TRUE(create("s.kdbx").ok);
    // The file on disk is still the one this session wrote, so the save simply replaces it, and
    // the sync that follows finds nothing to merge. A backup of the earlier version is left beside
    // it.
    EXPECT_EQ(h.call("vault_save").text, "null");
    EXPECT_EQ(h.call("vault_sync").text, "null");
    EXPECT_TRUE(fs::exists(path("s.kdbx.bak")));

    // A removed file is written anew.
    fs::remove(path("s.kdbx"));
    EXPECT_EQ(h.call("vault_save").text, "null");
    EXPECT_TRUE(fs::exists(path("s.kdbx")));

    // A file that another program replaced by something unreadable is not overwritten.
    std::ofstream(path("s.kdbx"), std::ios::trunc) << "changed";
    // The file is no longer the session's own last write, so the save tries to merge it first. It
    // cannot be read as a vault, and the save stops there.
    const auto saved = h.call("vault_save");
    EXPECT_EQ(saved.text, "the file was changed elsewhere and could not be merged: not a KeePass file");
    // Seven bytes is the length of "changed", so the other program's content is still in place.
    EXPECT_EQ(fs::file_size(path("s.kdbx")), 7u);
}

// A vault that another program wrote with bytes that are not UTF-8 opens with U+FFFD in their
// place, lists, and saves.
TEST_F(VaultSession, TextThatIsNotUtf8ListsAndSaves) {
    ASSERT_TRUE(create("u.kdbx").ok);
    h.call("vault_lock");
    kdbx::CompositeKey key;
    // Has to match the default password in create(), as this key both reads the file and writes it
    // back.
    key.set_password(kdbx::as_bytes("correct horse"));
    {
        std::ifstream in(path("u.kdbx"), std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them the line would
        // declare a function.
        const kdbx::Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto db = kdbx::read_database(file, key);
        ASSERT_TRUE(db) << db.error().detail;
        // A reference into the entry list, valid only until another entry is added to it.
        kdbx::Entry& e = db->root.entries.emplace_back();
        e.uuid.bytes.fill(0x42);
        // Each text is broken in a different way: \xE9 starts a sequence that never continues,
        // \x80 is a continuation with no start, and \xFE below does not occur in UTF-8 at all.
        e.strings.push_back({"Title", kdbx::SecureString("caf\xE9"), false});
        e.strings.push_back({"Password", kdbx::SecureString("p\x80w"), true});
        db->root.name = "Ho\xFEme";
        auto bytes = kdbx::write_database(*db, key);
        ASSERT_TRUE(bytes);
        std::ofstream(path("u.kdbx"), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
    ASSERT_TRUE(call("vault_open", {{"path", path("u.kdbx")}, {"password", "correct horse"}}).ok);
    // A null group and an empty query ask for every entry, so the one just written in is listed.
    const auto listed = call("entries", {{"group", nullptr}, {"query", ""}});
    ASSERT_TRUE(listed.ok) << listed.text;
    // EF BF BD is U+FFFD in UTF-8. The replacement is needed because malformed text could not be
    // put into a JSON reply.
    EXPECT_NE(listed.text.find("\"title\":\"caf\xEF\xBF\xBD\""), std::string::npos) << listed.text;
    const auto groups = call("groups", Json::object());
    ASSERT_TRUE(groups.ok) << groups.text;
    EXPECT_NE(groups.text.find("Ho\xEF\xBF\xBDme"), std::string::npos) << groups.text;
    // Saving still works after the replacement, so the vault is not left readable but stuck.
    EXPECT_EQ(h.call("vault_save").text, "null");
}

TEST_F(VaultSession, ImportInOpenModeAnswersSortedKeys) {
    ASSERT_TRUE(create("i.kdbx").ok);
    // Imports the file that is already open. In this mode the answer is the status of the opened
    // vault.
    const auto r = call("vault_import", {{"path", path("i.kdbx")}, {"password", "correct horse"}, {"mode", "open"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_TRUE(r.text.starts_with(R"({"info":{"attachments":0,"cipher":"ChaCha20","entries":0,)")) << r.text;
    EXPECT_TRUE(r.text.ends_with(R"("savesAs":"KDBX 4.1"},"path":")" + path("i.kdbx") +
                                 R"(","unlocked":true,"unsaved":false})"))
        << r.text;
    // The plain status of the same vault starts with unlocked, so the sorted order belongs to the
    // import reply alone and not to the record.
    EXPECT_TRUE(h.call("vault_status").text.starts_with(R"({"unlocked":true,"path":)"));
}

TEST_F(VaultSession, TasksSentTogetherAllAnswer) {
    ASSERT_TRUE(create("t.kdbx").ok);
    std::vector<std::future<std::string>> answers;
    for (int i = 0; i < 4; ++i) {
        // The promise is shared with the callback, because the answer may arrive after this round
        // of the loop has ended.
        auto done = std::make_shared<std::promise<std::string>>();
        answers.push_back(done->get_future());
        Payload p;
        p.json = {{"path", path("t.kdbx")}, {"password", "correct horse"}};
        // Even rounds open the vault and odd ones inspect it, so two kinds of task on one file are
        // under way together.
        invoke_handler(h.shell, Invocation{i % 2 ? "vault_inspect" : "vault_open", std::move(p),
                                           Resolver([done](bool ok, const std::string& text) {
                                               done->set_value((ok ? "ok " : "err ") + text);
                                           })});
    }
    for (auto& a : answers) {
        // The time limit turns a lost answer into a failure. Without the ASSERT, get() would go on
        // to wait for it without end.
        ASSERT_EQ(a.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_TRUE(a.get().starts_with("ok "));
    }
}

// A search's results are copied from texts kept since the first search; each kind of change
// (and a version merged in from the file) is found by the next search, and the whole list too.
TEST_F(VaultSession, SearchesFindWhatEachChangeMade) {
    ASSERT_TRUE(create("s.kdbx").ok);
    const std::string root = Json::parse(h.call("groups").text)["id"];
    const auto input = [](std::string title, std::string notes = "") {
        return Json{{"title", std::move(title)}, {"username", ""}, {"password", ""}, {"url", ""},
                    {"notes", std::move(notes)}, {"tags", Json::array()}, {"otp", nullptr},
                    {"customFields", Json::array()}};
    };
    // A null id adds an entry and an existing id edits it; either way the reply is the entry's id
    // as a JSON string.
    const auto save = [&](const Json& id, const std::string& group, const Json& in) {
        const auto r = call("entry_save", {{"id", id}, {"group", group}, {"input", in}});
        EXPECT_TRUE(r.ok) << r.text;
        return Json::parse(r.text).get<std::string>();
    };
    // Returns the titles in the order of the reply, so the comparisons below check the order as
    // well as the content.
    const auto titles = [&](const Json& query) {
        const auto r = call("entries", {{"group", nullptr}, {"query", query}});
        EXPECT_TRUE(r.ok) << r.text;
        std::vector<std::string> out;
        for (const auto& e : Json::parse(r.text)) out.push_back(e["title"]);
        return out;
    };
    using Titles = std::vector<std::string>;
    const std::string alpha = save(nullptr, root, input("Alpha mail", "old note"));
    save(nullptr, root, input("Beta bank"));
    const std::string work = Json::parse(call("group_add", {{"parent", root}, {"name", "Work"}}).text);
    EXPECT_EQ(titles("alpha"), Titles{"Alpha mail"});  // the texts are kept from here on

    // Added after the first search, so it is found only if the kept texts are brought up to date.
    const std::string gamma = save(nullptr, work, input("Gamma"));
    EXPECT_EQ(titles("gamma"), Titles{"Gamma"});
    // An edit has to remove old words as well as add new ones: "mail" and "old" stop matching,
    // while "post" and the new note match.
    save(alpha, root, input("Alpha post", "new note"));
    EXPECT_EQ(titles("mail"), Titles{});
    EXPECT_EQ(titles("post"), Titles{"Alpha post"});
    EXPECT_EQ(titles("new note"), Titles{"Alpha post"});
    EXPECT_EQ(titles("old"), Titles{});
    ASSERT_TRUE(call("group_rename", {{"id", work}, {"name", "Office"}}).ok);
    // Gamma does not contain the word itself; it matches through the name of its group. A rename
    // must therefore reach the texts of the entries inside.
    EXPECT_EQ(titles("office"), Titles{"Gamma"});
    // Moving the entry out of the group must take the group's name out of its search text.
    ASSERT_TRUE(call("entry_move", {{"id", gamma}, {"group", root}}).ok);
    EXPECT_EQ(titles("office"), Titles{});
    ASSERT_TRUE(call("entry_delete", {{"id", alpha}}).ok);
    EXPECT_EQ(titles("alpha"), Titles{});
    // A null query gives the whole list. The deleted entry is not in it, and the remaining ones
    // come in title order.
    EXPECT_EQ(titles(nullptr), (Titles{"Beta bank", "Gamma"}));

    // Another program adds an entry; a sync merges it in, with no change of this one's own.
    testing::Harness other;
    ASSERT_TRUE(other.call("vault_open", Json{{"path", path("s.kdbx")}, {"password", "correct horse"}}.dump()).ok);
    ASSERT_TRUE(other.call("entry_save", Json{{"id", nullptr}, {"group", root}, {"input", input("Delta")}}.dump()).ok);
    // The other program's entry is in the file but not in this session until the sync, so it is
    // not found yet.
    EXPECT_EQ(titles("delta"), Titles{});
    ASSERT_TRUE(h.call("vault_sync").ok);
    EXPECT_EQ(titles("delta"), Titles{"Delta"});

    // Locked and opened again: the texts of the session before are gone with it.
    ASSERT_TRUE(h.call("vault_lock").ok);
    EXPECT_FALSE(call("entries", {{"group", nullptr}, {"query", "delta"}}).ok);
    ASSERT_TRUE(call("vault_open", {{"path", path("s.kdbx")}, {"password", "correct horse"}}).ok);
    // All three titles contain an "a". Delta was added last but is listed between the others, by
    // title, and Alpha is still gone after the vault is read from disk.
    EXPECT_EQ(titles("a"), (Titles{"Beta bank", "Delta", "Gamma"}));
}

TEST_F(VaultSession, SaveMergesWhatAnotherProgramWrote) {
    ASSERT_TRUE(create("m.kdbx").ok);
    const std::string root = Json::parse(h.call("groups").text)["id"];
    const Json entry = {{"title", "Mine"}, {"username", ""}, {"password", ""}, {"url", ""}, {"notes", ""},
                        {"tags", Json::array()}, {"otp", nullptr}, {"customFields", Json::array()}};
    // A second program opens the same file and adds an entry.
    testing::Harness other;
    // Opened before either side changes anything, so both start from the same version of the file.
    ASSERT_TRUE(other.call("vault_open", Json{{"path", path("m.kdbx")}, {"password", "correct horse"}}.dump()).ok);
    Json theirs = entry;
    theirs["title"] = "Theirs";
    ASSERT_TRUE(other.call("entry_save", Json{{"id", nullptr}, {"group", root}, {"input", theirs}}.dump()).ok);

    // This one's own change is saved with theirs merged in first.
    const auto mine = call("entry_save", {{"id", nullptr}, {"group", root}, {"input", entry}});
    ASSERT_TRUE(mine.ok) << mine.text;
    // Two entries without an explicit sync: saving the entry noticed the changed file and merged
    // it before writing.
    EXPECT_EQ(Json::parse(h.call("groups").text)["entryCount"], 2);
    EXPECT_EQ(Json::parse(h.call("vault_status").text)["unsaved"], false);
    EXPECT_EQ(h.call("vault_sync").text, "null");

    // The other program now sees a changed file, and its sync merges it.
    const auto synced = other.call("vault_sync");
    ASSERT_TRUE(synced.ok) << synced.text;
    // The other session's last write has been replaced in the meantime, so its sync has something
    // to merge, and both sides end up with the same two entries.
    EXPECT_EQ(Json::parse(synced.text)["merged"], true);
    EXPECT_EQ(Json::parse(other.call("groups").text)["entryCount"], 2);
}

TEST_F(VaultSession, AFileThatKeepsChangingFailsTheSaveUntilItSettles) {
    ASSERT_TRUE(create("busy.kdbx").ok);
    const std::string root = Json::parse(h.call("groups").text)["id"];
    Json entry = {{"title", "Theirs"}, {"username", ""}, {"password", ""}, {"url", ""}, {"notes", ""},
                  {"tags", Json::array()}, {"otp", nullptr}, {"customFields", Json::array()}};
    // Another program saves two versions of its own.
    {
        testing::Harness other;
        ASSERT_TRUE(other.call("vault_open", Json{{"path", path("busy.kdbx")}, {"password", "correct horse"}}.dump()).ok);
        for (const char* version : {"Theirs", "Theirs again"}) {
            entry["title"] = version;
            // The id is null both times, so these are two entries and not two versions of one: the
            // first copy holds "Theirs", the second holds that and "Theirs again".
            ASSERT_TRUE(other.call("entry_save", Json{{"id", nullptr}, {"group", root}, {"input", entry}}.dump()).ok);
            fs::copy_file(path("busy.kdbx"), path(version));
        }
    }
    // It writes one of them over the vault right before each of our saves would replace it.
    int writes = 0;
    // Runs just before the save replaces the file, and puts a different version there each time:
    // "Theirs again" first, then "Theirs", and so on in turn. Each attempt thus finds the file
    // changed once more. The copy goes to a separate name and is renamed into place, so that a
    // half-written vault is not seen.
    core::detail::set_before_replace([&] {
        fs::copy_file(path(writes++ % 2 ? "Theirs" : "Theirs again"), path("next"), fs::copy_options::overwrite_existing);
        fs::rename(path("next"), path("busy.kdbx"));
    });
    entry["title"] = "Mine";
    const std::pair<bool, const char*> languages[] = {
        {false, "the file kept changing while it was being saved; nothing was written, try again"},
        {true, "o ficheiro continuou a mudar durante a gravação; nada foi escrito, tenta de novo"},
    };
    for (const auto& [portuguese, message] : languages) {
        core::set_language_flag(portuguese);
        // Both saves are refused, yet each has already added its entry to the session in memory.
        // This is why the vault counts as unsaved below.
        EXPECT_EQ(call("entry_save", {{"id", nullptr}, {"group", root}, {"input", entry}}).text, message);
    }
    core::set_language_flag(false);
    EXPECT_EQ(Json::parse(h.call("vault_status").text)["unsaved"], true);
    // The hook refers to local variables of this test and is held outside it, so it must be
    // cleared before they go, and before the save that is meant to succeed.
    core::detail::set_before_replace(nullptr);

    // Once the file settles the save goes through with both sides' entries.
    const auto saved = h.call("vault_save");
    ASSERT_TRUE(saved.ok) << saved.text;
    // A separate session reads the file, so the check is about what reached the disk and not what
    // the saving session remembers.
    testing::Harness reader;
    ASSERT_TRUE(reader.call("vault_open", Json{{"path", path("busy.kdbx")}, {"password", "correct horse"}}.dump()).ok);
    // A multiset, because the two refused saves each left an entry called "Mine" and both have to
    // be counted.
    std::multiset<std::string> titles;
    for (const auto& e : Json::parse(reader.call("entries").text)) titles.insert(e["title"]);
    EXPECT_EQ(titles, (std::multiset<std::string>{"Mine", "Mine", "Theirs", "Theirs again"}));
}

TEST_F(VaultSession, EntrySaveChecksTitleAndIdentifiersFirst) {
    const Json entry = {{"title", " \t "}, {"username", ""}, {"password", ""}, {"url", ""}, {"notes", ""},
                        {"tags", Json::array()}, {"otp", nullptr}, {"customFields", Json::array()}};
    // No vault is open and the group is invalid too, so the message shows which check comes first.
    // The steps below repair one input at a time: title, then identifiers, then the open vault,
    // then the group itself.
    EXPECT_EQ(call("entry_save", {{"group", "nonsense"}, {"input", entry}}).text, "a title is required");
    Json titled = entry;
    titled["title"] = "T";
    EXPECT_EQ(call("entry_save", {{"group", "nonsense"}, {"input", titled}}).text, "invalid identifier");
    EXPECT_EQ(call("entry_save", {{"group", "0123abcd-0000-4000-8000-00000000beef"}, {"id", "x"}, {"input", titled}}).text,
              "invalid identifier");
    EXPECT_EQ(call("entry_save", {{"group", "0123abcd-0000-4000-8000-00000000beef"}, {"input", titled}}).text,
              "the vault is locked");
    ASSERT_TRUE(create("e.kdbx").ok);
    EXPECT_EQ(call("entry_save", {{"group", "0123abcd-0000-4000-8000-00000000beef"}, {"input", titled}}).text,
              "group not found");
    // A refused entry must leave the vault untouched, so there is nothing to save.
    EXPECT_EQ(Json::parse(h.call("vault_status").text)["unsaved"], false);
}

TEST_F(VaultSession, SavedEntryReadsBackWithoutItsSecrets) {
    ASSERT_TRUE(create("r.kdbx").ok);
    const std::string root = Json::parse(h.call("groups").text)["id"];
    // Most values carry spaces to be trimmed. The empty tag and the custom field with a blank key
    // are to be dropped, and the otp of spaces counts as none.
    const Json input = {{"title", " Bank "}, {"username", "me"}, {"password", "s3cret-pass"}, {"url", " https://bank "},
                        {"notes", "n"}, {"tags", {" money ", ""}}, {"otp", "  "},
                        {"customFields", {{{"key", " PIN "}, {"value", "1234"}, {"protected", true}},
                                          {{"key", "  "}, {"value", "dropped"}, {"protected", false}},
                                          {{"key", "Branch"}, {"value", ""}, {"protected", false}}}}};
    const auto saved = call("entry_save", {{"id", nullptr}, {"group", root}, {"input", input}});
    ASSERT_TRUE(saved.ok) << saved.text;
    const std::string id = Json::parse(saved.text);
    // 32 hex digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36u);

    const auto got = call("entry_get", {{"id", id}});
    ASSERT_TRUE(got.ok) << got.text;
    // Searches the raw reply, so the password would be found under whatever key it appeared.
    EXPECT_EQ(got.text.find("s3cret-pass"), std::string::npos);
    EXPECT_EQ(got.text.find("1234"), std::string::npos);
    const auto d = Json::parse(got.text);
    EXPECT_EQ(d["summary"]["id"], id);
    EXPECT_EQ(d["summary"]["groupId"], root);
    EXPECT_EQ(d["summary"]["title"], "Bank");
    EXPECT_EQ(d["summary"]["url"], "https://bank");
    EXPECT_EQ(d["summary"]["tags"], Json::array({"money"}));
    EXPECT_EQ(d["summary"]["hasTotp"], false);
    EXPECT_EQ(d["hasPassword"], true);
    EXPECT_TRUE(d["passwordBits"].is_number_float());
    // Branch comes before PIN although it was sent after it, so the fields do not come back in the
    // order given. The protected value is withheld as null, while the empty one stays an empty
    // string.
    EXPECT_EQ(d["customFields"],
              Json::parse(R"([{"key":"Branch","value":"","protected":false},{"key":"PIN","value":null,"protected":true}])"));
    EXPECT_EQ(d["expires"], nullptr);
    // A well-formed id that matches nothing and a text that is no id at all get different errors.
    EXPECT_EQ(call("entry_get", {{"id", "0123abcd-0000-4000-8000-00000000beef"}}).text, "entry not found");
    EXPECT_EQ(call("entry_get", {{"id", "nope"}}).text, "invalid identifier");

    // Editing the same entry keeps one entry and moves nothing.
    Json edited = input;
    edited["title"] = "Bank 2";
    ASSERT_TRUE(call("entry_save", {{"id", id}, {"group", root}, {"input", edited}}).ok);
    const auto again = Json::parse(call("entry_get", {{"id", id}}).text);
    EXPECT_EQ(again["summary"]["title"], "Bank 2");
    // The edit keeps the earlier version as one history item, and the group still counts a single
    // entry.
    EXPECT_EQ(again["historyCount"], 1);
    EXPECT_EQ(Json::parse(h.call("groups").text)["entryCount"], 1);
}

TEST_F(VaultSession, StrengthenRaisesAWeakSetting) {
    ASSERT_TRUE(create("w.kdbx").ok);
    // Changes the open session directly, since a newly created vault does not have the weak
    // setting this test needs. The file on disk stays as it was.
    h.state->vault().read([](Session& s) -> AppResult<void> {
        s.database.db.format.kdf = kdbx::KdfSettings{kdbx::KdfKind::AesKdf, 1000, 0, 0, 0, 0};
        return {};
    });
    EXPECT_EQ(Json::parse(h.call("vault_status").text)["info"]["kdfWeak"], true);
    const auto r = h.call("vault_strengthen_kdf");
    ASSERT_TRUE(r.ok) << r.text;
    auto status = Json::parse(r.text);
    EXPECT_EQ(status["info"]["kdf"], "Argon2id (64 MiB, 3 iter., 2 threads)");
    EXPECT_EQ(status["info"]["kdfWeak"], false);
    // The stronger setting is already written to the file when the command answers, so no separate
    // save is needed.
    EXPECT_EQ(status["unsaved"], false);
}

}  // namespace
}  // namespace app
