/*
 * Feeds call texts to the Ipc object as a page would and compares the JSON envelopes it answers
 * with. The fixture joins it to a real app shell and worker pools, while the window services are
 * fakes and the main loop is a queue that the test pumps itself. An answer may come inside
 * `handle` or later through that queue, so the helpers pump until each call has its reply. Events
 * take the same queue and end as script texts in a list. The last test scans the whole process
 * memory for secrets after a vault is locked.
 */
#include "shell/ipc.h"

#include "app/bridge.h"
#include "app/state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <filesystem>
#include <tuple>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace shell {
namespace {

constexpr std::string_view kPage = "quillmar://localhost/index.html";
// Credentials are the page key followed directly by the load's token: 64 characters and then 32,
// 96 in all with no separator.
constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::string_view kLoadA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr std::string_view kLoadB = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// Stands in for the GTK main loop: tasks posted from any thread, run when the test pumps.
class MainQueue {
public:
    // Tasks are move-only functions, so one may own captures that cannot be copied. The
    // notification is what wakes a pump waiting in another thread.
    void post(std::move_only_function<void()> task) {
        std::lock_guard lock(mu_);
        tasks_.push_back(std::move(task));
        wake_.notify_all();
    }
    // Runs posted tasks until `done` holds; false after two seconds without it.
    bool pump_until(const std::function<bool()>& done) {
        // The deadline is set once for the whole pump, not anew for each task. It is looked at
        // only while the queue is empty, so a test that expects nothing to happen spends the full
        // two seconds here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done()) {
            std::unique_lock lock(mu_);
            if (!wake_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return false;
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            // The task runs with the mutex released: it may post further tasks, and `post` takes
            // the same non-recursive mutex.
            lock.unlock();
            task();
        }
        return true;
    }

private:
    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> tasks_;
};

// A secret the test never holds in the clear, not even in the program's constants: each byte is
// kept xor 0x5a, masked at compile time, and unmasked only while it is written into a call or
// compared during a scan.
struct MaskedSecret {
    static constexpr char kMask = 0x5a;
    std::string masked;
    void append_to(std::string& out) const {
        // Applying the mask a second time restores the byte: 'M' is 0x4d, kept as 0x17, and 0x17
        // xor 0x5a is 0x4d again. The caller should reserve room first, since a string that grows
        // here leaves its old buffer behind with part of the secret.
        for (const char c : masked) out.push_back(static_cast<char>(c ^ kMask));
    }
};

// Lets a string literal be a template argument. N counts the literal's terminating zero, which is
// left out, hence the N - 1 bytes.
template <std::size_t N>
struct Masked {
    std::array<char, N - 1> bytes{};
    // Being consteval, the constructor can run only in the compiler, so the clear literal is not
    // needed at run time. It is not explicit, which lets `masked_secret<"...">()` convert the
    // literal by itself.
    consteval Masked(const char (&clear)[N]) {
        for (std::size_t i = 0; i + 1 < N; ++i) bytes[i] = static_cast<char>(clear[i] ^ MaskedSecret::kMask);
    }
};

template <Masked M>
MaskedSecret masked_secret() {
    // Only masked bytes are copied into the string, so the returned object cannot match the scan,
    // which looks for the clear bytes.
    static constexpr auto bytes = M.bytes;
    return MaskedSecret{std::string(bytes.begin(), bytes.end())};
}

// Copies of the secret's last 16 bytes in this process's readable memory, read through
// /proc/self/mem: a freed buffer has its first bytes overwritten by the allocator, its tail not.
std::size_t copies_in_memory(const MaskedSecret& whole) {
    // Memory is read in steps of 1 MiB, each read running n - 1 = 15 bytes into the next step. A
    // copy that starts at the last byte of a step is thus seen whole, and one that starts in the
    // extra bytes is counted by the next step only.
    constexpr std::size_t kChunk = 1 << 20;
    // Needs a secret of at least 16 characters, or `substr` throws; the two used below have 39 and
    // 37. The tail stays masked here too.
    const MaskedSecret secret{whole.masked.substr(whole.masked.size() - 16)};
    const std::size_t n = secret.masked.size();
    const std::size_t size = kChunk + n;
    // The buffer is mapped apart from the heap so that it can be told from the memory under scan
    // by its start address.
    void* buffer = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mapping must not pass for a clean scan: the callers expect 0, and this value fails
    // them.
    if (buffer == MAP_FAILED) return SIZE_MAX;
    auto* bytes = static_cast<unsigned char*>(buffer);
    const auto own = reinterpret_cast<std::uintptr_t>(buffer);
    const int mem = ::open("/proc/self/mem", O_RDONLY);
    std::ifstream maps("/proc/self/maps");
    std::size_t found = 0;
    std::string line;
    // The first byte is unmasked once and compared alone, so the unmasking loop below runs only
    // where it matches.
    const auto first = static_cast<unsigned char>(secret.masked[0] ^ MaskedSecret::kMask);
    while (std::getline(maps, line)) {
        std::uintptr_t start = 0, end = 0;
        char perms[5] = {};
        // A line of the maps file starts like `7f00-8f00 rw-p`, in hexadecimal with an exclusive
        // end. Mappings without read permission are passed over.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3 || perms[0] != 'r') continue;
        if (line.find("[vvar") != std::string::npos || line.find("[vsyscall]") != std::string::npos) continue;
        // The buffer holds whatever was read last, so scanning it would count a found copy again.
        if (start == own) continue;
        for (std::uintptr_t at = start; at < end; at += kChunk) {
            const std::size_t want = std::min<std::uintptr_t>(kChunk + n - 1, end - at);
            const ssize_t got = ::pread(mem, bytes, want, static_cast<off_t>(at));
            if (got <= 0) break;
            const std::size_t limit = std::min<std::size_t>(static_cast<std::size_t>(got), kChunk + n - 1);
            // The last start tried leaves room for all n bytes within what was really read, which
            // matters when the read is short at the end of a mapping.
            for (std::size_t i = 0; i + n <= limit && i < kChunk; ++i) {
                if (bytes[i] != first) continue;
                std::size_t k = 1;
                while (k < n && bytes[i + k] == static_cast<unsigned char>(secret.masked[k] ^ MaskedSecret::kMask)) ++k;
                if (k == n) ++found;
            }
        }
    }
    ::close(mem);
    ::munmap(buffer, size);
    return found;
}

// The handle the app shell needs: an empty clipboard that accepts writes and a sink that drops
// events. The event tests call `ipc.emit` directly and do not pass through here.
class MemoryApp final : public app::AppHandle {
public:
    std::expected<void, std::string> clipboard_write(std::string_view) override { return {}; }
    std::optional<kdbx::SecureString> clipboard_read() override { return std::nullopt; }
    void emit(std::string_view, const app::OJson&) override {}
};

// Answers each dialog at once, inside the call, and records its options. A test can therefore
// check both what the page gets back and what the service was asked, and an empty record shows
// that a refused call did not reach the service.
class FakeServices final : public ShellServices {
public:
    void dialog_open(OpenOptions options, ServiceReply reply) override {
        opened = options;
        reply(Json("/home/user/Vault.kdbx"));
    }
    void dialog_save(SaveOptions options, ServiceReply reply) override {
        saved = options;
        reply(Json(nullptr));
    }
    void dialog_message(MessageOptions options, ServiceReply reply) override {
        // The reply is made before the options are moved away, since it reads the first button.
        // The list of buttons must not be empty.
        reply(Json(options.buttons.front()));
        message = std::move(options);
    }
    std::expected<void, std::string> open_url(const std::string& url) override {
        opened_urls.push_back(url);
        return {};
    }
    std::optional<OpenOptions> opened;
    std::optional<SaveOptions> saved;
    std::optional<MessageOptions> message;
    std::vector<std::string> opened_urls;
};

// Each test gets a fresh fixture, so listeners, vault and recorded calls do not carry over from
// one to the next.
class IpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The commands find their state in the app shell, so both states are registered before the
        // first call. The settings file lies in the temporary directory.
        app_shell.manage(std::make_shared<app::AppState>(dir / "settings.json"));
        app_shell.manage(app::bridge_state_load(std::nullopt));
    }

    // Sends the calls one after the other without waiting, then pumps until each is answered.
    std::vector<Json> send(const std::vector<Json>& calls, std::string_view page = kPage,
                           std::string credentials = std::string(kKey) + std::string(kLoadA)) {
        // The replies are shared with the callbacks because one may still run after a timed-out
        // pump has let this function return. Each callback fills the slot of its own call, so
        // answers may come in another order than the calls.
        auto replies = std::make_shared<std::vector<std::optional<Json>>>(calls.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // A named string, since `handle` takes the text by reference and wipes it.
            std::string text = calls[i].dump();
            ipc.handle(credentials, text, Caller{"main", "main", page},
                       [replies, i](std::string_view envelope) { (*replies)[i] = Json::parse(envelope); });
        }
        EXPECT_TRUE(main.pump_until([&] { return std::ranges::all_of(*replies, [](const auto& r) { return r.has_value(); }); }));
        std::vector<Json> out;
        // A call left without an answer has already failed the expectation above; the filler keeps
        // one element for each call, so that tests can index the result.
        for (auto& r : *replies) out.push_back(r.value_or(Json("no answer")));
        return out;
    }
    Json one(const Json& call, std::string_view page = kPage) { return send({call}, page).front(); }
    Json from_load(std::string_view load, const Json& call) {
        return send({call}, kPage, std::string(kKey) + std::string(load)).front();
    }

    // Members are built in this order and destroyed in reverse. The Ipc object comes last because
    // it is given the others, and it is gone before the queue, the pools and the script list that
    // it uses.
    test_support::TempDir tmp;
    std::filesystem::path dir = tmp.path;
    MainQueue main;
    MemoryApp handle;
    app::WorkerPool pool{2};
    app::WorkerPool command_thread{1};
    app::Shell app_shell{handle, pool};
    FakeServices services;
    AccessTables tables = interface_access_tables();
    std::vector<std::string> scripts;
    // The first callback carries tasks to the thread that pumps, and the second stands where the
    // window would run a script: it only keeps the text.
    Ipc ipc{tables, app_shell, services, command_thread, [this](auto task) { main.post(std::move(task)); },
            [this](const std::string& s) { scripts.push_back(s); }, std::string(kKey)};
};

Json call(std::string_view cmd, Json args = Json::object()) { return {{"cmd", cmd}, {"args", std::move(args)}}; }

TEST_F(IpcTest, CommandsRoundTripAndFailuresComeBackAsText) {
    EXPECT_EQ(one(call("core_version")), (Json{{"ok", "0.2.0"}}));
    // The call has no `args` at all, which is accepted for a command that needs none.
    EXPECT_EQ(one({{"cmd", "vault_status"}}), (Json{{"ok", {{"info", nullptr}, {"path", nullptr}, {"unlocked", false}, {"unsaved", false}}}}));
    EXPECT_EQ(one(call("no_such_command")), (Json{{"err", "Command no_such_command not found"}}));
    EXPECT_EQ(one(call("entry_get")),
              (Json{{"err", "invalid args `id` for command `entry_get`: command entry_get missing required key id"}}));
    // A long command answers from the worker pool through the main thread.
    const auto opened = one(call("vault_open", {{"path", (dir / "missing.kdbx").string()}, {"password", "x"}, {"keyFile", nullptr}}));
    // Only the start of the message is compared, as the file does not exist and the rest may
    // depend on the system.
    EXPECT_TRUE(opened.at("err").get<std::string>().starts_with("could not read the file")) << opened;
}

TEST_F(IpcTest, SynchronousCommandsKeepTheirOrder) {
    // All six calls are sent before any answer is awaited. The identifier "x" is invalid, and its
    // error text is in the language set at that moment, so a lookup that overtook the change
    // before it would answer in the wrong language.
    const auto replies = send({call("set_language", {{"lang", "pt-PT"}}), call("entry_get", {{"id", "x"}}),
                               call("set_language", {{"lang", "en-US"}}), call("entry_get", {{"id", "x"}}),
                               call("set_language", {{"lang", "pt"}}), call("entry_get", {{"id", "x"}})});
    EXPECT_EQ(replies[1], (Json{{"err", "identificador inválido"}}));
    EXPECT_EQ(replies[3], (Json{{"err", "invalid identifier"}}));
    EXPECT_EQ(replies[5], (Json{{"err", "identificador inválido"}}));
    // Leaves the language at English, in which the error texts expected by the other tests are
    // written.
    one(call("set_language", {{"lang", "en"}}));
}

TEST_F(IpcTest, MalformedCallsAndOtherOriginsAreRefused) {
    // In turn: no object, a command name that is not a string, arguments that are not an object,
    // and a list.
    for (const Json& bad : {Json("text"), Json{{"cmd", 3}}, Json{{"cmd", "core_version"}, {"args", 1}}, Json::array()}) {
        EXPECT_TRUE(one(bad).contains("err")) << bad;
    }
    // Text that is not JSON goes to `handle` directly, because the sending helper can only produce
    // valid JSON.
    std::string not_json = "{";
    std::optional<Json> reply;
    ipc.handle(std::string(kKey) + std::string(kLoadA), not_json, Caller{"main", "main", kPage},
               [&](std::string_view e) { reply = Json::parse(e); });
    // Nothing was pumped, so this also requires the refusal to be answered before `handle`
    // returns.
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->contains("err"));

    // The credentials are right here and only the page address differs, so the refusal comes from
    // the access rules and not from the key check.
    EXPECT_EQ(one(call("core_version"), "https://example.com/"), (Json{{"err", "Command core_version not allowed by ACL"}}));
    EXPECT_EQ(one(call("plugin:dialog|open"), "https://example.com/"),
              (Json{{"err", "Command plugin:dialog|open not allowed by ACL"}}));
    EXPECT_FALSE(services.opened);
}

TEST_F(IpcTest, TheCallTextIsWipedOnceRead) {
    // Answered or refused, the call's text is wiped.
    for (const std::string& credentials : {std::string(kKey) + std::string(kLoadA), std::string("forged")}) {
        std::string text = call("strength", {{"password", "correct horse"}}).dump();
        // The size is taken before the call: the text must keep its length and hold only zero
        // bytes. Nothing is pumped, so the wipe has to be done when `handle` returns, not when the
        // command answers.
        const std::size_t size = text.size();
        ipc.handle(credentials, text, Caller{"main", "main", kPage}, [](std::string_view) {});
        EXPECT_EQ(text, std::string(size, '\0'));
    }
}

TEST_F(IpcTest, CallsWithoutThePageKeyAreRefused) {
    // Has the length of the real key, so that one case fails on content alone. The last case in
    // the list has the right total too, 63 + 32 + 1 = 96, but its key is shifted by one character.
    const std::string other_key(kKey.size(), 'f');
    const std::string refused = "the call does not come from our page";
    for (const std::string& credentials : {std::string(), std::string(kLoadA), std::string(kKey), other_key + std::string(kLoadA),
                                          std::string(kKey) + std::string(kLoadA) + "x", std::string(kKey).substr(1) + std::string(kLoadA) + "x"}) {
        EXPECT_EQ(send({call("core_version")}, kPage, credentials).front(), (Json{{"err", refused}})) << credentials;
        EXPECT_EQ(send({call("plugin:dialog|open")}, kPage, credentials).front(), (Json{{"err", refused}})) << credentials;
    }
    EXPECT_FALSE(services.opened);
    // Refused calls do not shut out the page: the right credentials still work afterwards.
    EXPECT_EQ(one(call("core_version")), (Json{{"ok", "0.2.0"}}));
}

TEST_F(IpcTest, DialogsGetTheirOptions) {
    const Json filters = Json::array({{{"name", "KeePass"}, {"extensions", {"kdbx"}}}});
    EXPECT_EQ(one(call("plugin:dialog|open", {{"options", {{"multiple", false}, {"directory", false}, {"filters", filters}}}})),
              (Json{{"ok", "/home/user/Vault.kdbx"}}));
    ASSERT_TRUE(services.opened);
    ASSERT_EQ(services.opened->filters.size(), 1u);
    EXPECT_EQ(services.opened->filters[0].extensions, std::vector<std::string>{"kdbx"});

    // The fake save dialog answers null, which must reach the page as a successful null and not as
    // an error.
    EXPECT_EQ(one(call("plugin:dialog|save", {{"options", {{"defaultPath", "Vault.kdbx"}}}})), (Json{{"ok", nullptr}}));
    EXPECT_EQ(services.saved->default_path, "Vault.kdbx");

    const Json confirm = {{"message", "Delete?"}, {"title", "Quillmar"}, {"kind", "warning"},
                          {"buttons", {{"OkCancelCustom", {"Delete", "Cancel"}}}}};
    // The fake answers with the first button, so "Delete" shows that the custom labels arrive in
    // their order.
    EXPECT_EQ(one(call("plugin:dialog|message", confirm)), (Json{{"ok", "Delete"}}));
    EXPECT_EQ(services.message->kind, MessageKind::Warning);
    EXPECT_EQ(services.message->buttons, (std::vector<std::string>{"Delete", "Cancel"}));

    // Service arguments are read as commands read theirs, with the same texts.
    const std::tuple<const char*, Json, const char*> bad[] = {
        {"plugin:dialog|open", {{"options", {{"filters", "kdbx"}}}},
         "invalid args `options` for command `open`: invalid type: string \"kdbx\", expected a sequence"},
        {"plugin:dialog|open", {{"options", {{"multiple", "no"}}}},
         "invalid args `options` for command `open`: invalid type: string \"no\", expected a boolean"},
        {"plugin:dialog|open", {{"options", 3}},
         "invalid args `options` for command `open`: invalid type: integer `3`, expected struct OpenOptions"},
        {"plugin:dialog|save", {{"options", {{"filters", {{{"name", "KeePass"}}}}}}},
         "invalid args `options` for command `save`: missing field `extensions`"},
        {"plugin:dialog|message", {{"message", "x"}, {"buttons", {{"OkCancelCustom", {"only"}}}}},
         "invalid args `buttons` for command `message`: expected Ok, OkCancel, {OkCustom} or {OkCancelCustom}"},
        {"plugin:dialog|message", {{"message", "x"}, {"kind", "loud"}},
         "invalid args `kind` for command `message`: expected info, warning or error"},
        {"plugin:dialog|message", {{"title", "no message"}},
         "invalid args `message` for command `message`: command message missing required key message"},
        {"plugin:event|listen", {{"event", "vault-locked"}, {"handler", "7"}},
         "invalid args `handler` for command `listen`: invalid type: string \"7\", expected i64"},
        {"plugin:event|unlisten", {{"eventId", -1}},
         "invalid args `eventId` for command `unlisten`: invalid value: integer `-1`, expected u64"},
        {"plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", 1}},
         "invalid args `with` for command `open_url`: invalid type: integer `1`, expected a string"},
    };
    // The messages name the command without its plugin prefix: `plugin:dialog|open` is reported as
    // `open`.
    for (const auto& [service, args, text] : bad) EXPECT_EQ(one(call(service, args)), (Json{{"err", text}})) << args;
}

TEST_F(IpcTest, OpenerRefusesOutsideItsScope) {
    EXPECT_EQ(one(call("plugin:opener|open_url", {{"url", "https://example.com/"}})), (Json{{"ok", nullptr}}));
    EXPECT_EQ(one(call("plugin:opener|open_url", {{"url", "mailto:a@example.com"}})),
              (Json{{"err", "Not allowed to open url mailto:a@example.com"}}));
    // The same address was opened a moment ago; naming a program to open it with is enough for a
    // refusal.
    EXPECT_EQ(one(call("plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "firefox"}})),
              (Json{{"err", "Not allowed to open url https://example.com/ with firefox"}}));
    // Of the three calls, only the first came through to the service.
    EXPECT_EQ(services.opened_urls, std::vector<std::string>{"https://example.com/"});
}

TEST_F(IpcTest, GrantedServicesThisShellDoesNotCarryAnswerClearly) {
    // The text differs from the one for a forbidden command, so the page can tell a missing
    // service from a refused one.
    EXPECT_EQ(one(call("plugin:window|title")), (Json{{"err", "Command plugin:window|title is not available in this window shell"}}));
}

TEST_F(IpcTest, EventsReachTheirListenersUntilUnlisten) {
    const auto first = one(call("plugin:event|listen", {{"event", "vault-locked"}, {"target", {{"kind", "Any"}}}, {"handler", 7}}));
    const auto other = one(call("plugin:event|listen", {{"event", "bridge-pair"}, {"target", {{"kind", "Any"}}}, {"handler", 8}}));
    ASSERT_TRUE(first.at("ok").is_number_unsigned());
    // The ids must differ, since `unlisten` names the listener by its id.
    EXPECT_NE(first.at("ok"), other.at("ok"));

    ipc.emit("vault-locked", Json("inactivity"));
    // The script appears only once the queue is pumped, as `emit` does not run it in the calling
    // thread.
    ASSERT_TRUE(main.pump_until([&] { return !scripts.empty(); }));
    // Two listeners are registered, but the one for `bridge-pair` must not hear this event.
    ASSERT_EQ(scripts.size(), 1u);
    const Json expected = {{"event", "vault-locked"}, {"id", first.at("ok")}, {"payload", "inactivity"}};
    // The script passes the load token, the handler number and the event. With `?.` the call does
    // nothing in a page that has not defined the function.
    EXPECT_EQ(scripts[0], "window.__QUILLMAR_SHELL_EVENT__?.(\"" + std::string(kLoadA) + "\", 7, " + expected.dump() + ");");

    EXPECT_EQ(one(call("plugin:event|unlisten", {{"event", "vault-locked"}, {"eventId", first.at("ok")}})), (Json{{"ok", nullptr}}));
    scripts.clear();
    ipc.emit("vault-locked", Json("inactivity"));
    // Proving that no script comes takes the pump's full two seconds.
    EXPECT_FALSE(main.pump_until([&] { return !scripts.empty(); }));
    // A listen call with neither target nor handler is refused.
    EXPECT_TRUE(one(call("plugin:event|listen", {{"event", "vault-locked"}})).contains("err"));
}

TEST_F(IpcTest, ListenersBelongToThePageLoadThatRegisteredThem) {
    const Json listen = call("plugin:event|listen", {{"event", "vault-locked"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
    ASSERT_TRUE(from_load(kLoadA, listen).contains("ok"));
    // A reload: the new page numbers its handlers from 1 again.
    ipc.page_replaced();
    // Both loads use handler number 1, so a registration surviving from the first would show up as
    // a second script.
    ASSERT_TRUE(from_load(kLoadB, listen).contains("ok"));

    ipc.emit("vault-locked", Json("user"));
    ASSERT_TRUE(main.pump_until([&] { return !scripts.empty(); }));
    // The first pump stops at one script; this one waits out its time for a second that must not
    // come.
    EXPECT_FALSE(main.pump_until([&] { return scripts.size() > 1; }));
    ASSERT_EQ(scripts.size(), 1u);
    // Addressed to the new load, so that a delivery still queued for the old one is dropped by it.
    EXPECT_TRUE(scripts[0].starts_with("window.__QUILLMAR_SHELL_EVENT__?.(\"" + std::string(kLoadB) + "\", 1, ")) << scripts[0];
}

TEST_F(IpcTest, NoSecretOutlivesTheLockedSession) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's terabytes of shadow memory make a scan of the whole process take hours";
#endif
    // Built from masked bytes, so that no copy of the test's own is left to find.
    const MaskedSecret master = masked_secret<"Mx-master-3141-heron-and-its-tail-2ka9v">();
    const MaskedSecret entry_password = masked_secret<"Ex-entry-2718-otter-with-a-tail-7qw4m">();
    const std::string credentials = std::string(kKey) + std::string(kLoadA);
    // Sends the call text made of `head`, the secret, and `tail`; answers whether it was ok and
    // the reply only when `keep` (replies that carry a secret are not kept).
    const auto send_secret = [&](std::string_view head, const MaskedSecret* secret, std::string_view tail, bool keep) {
        // The secret is written between the quotes as it is, so it must hold no character that
        // JSON would escape.
        std::string text;
        // Room for the whole text at once: 64 bytes exceed either secret, so the appends do not
        // move the string and leave a copy in a freed buffer.
        text.reserve(head.size() + tail.size() + 64);
        text.append(head);
        if (secret) secret->append_to(text);
        text.append(tail);
        auto done = std::make_shared<std::optional<std::pair<bool, std::string>>>();
        ipc.handle(credentials, text, Caller{"main", "main", kPage}, [done, keep](std::string_view envelope) {
            *done = std::pair{envelope.starts_with("{\"ok\""), keep ? std::string(envelope) : std::string()};
        });
        EXPECT_TRUE(main.pump_until([&] { return done->has_value(); }));
        return done->value_or(std::pair{false, std::string()});
    };
    const std::string path = (dir / "memory.kdbx").string();
    // Each secret is the call's last string: a parser's buffer would be freed holding it whole.
    ASSERT_TRUE(send_secret(R"({"cmd":"vault_create","args":{"path":)" + Json(path).dump() + R"(,"name":"M","keyFile":null,"password":")",
                            &master, R"("}})", false).first);
    // The new entry needs a group, so the reply is kept and the root group's id is read from it;
    // it carries no secret.
    const auto groups = send_secret(R"({"cmd":"groups","args":{}})", nullptr, "", true);
    const std::string root = Json::parse(groups.second).at("ok").at("id").get<std::string>();
    const auto saved = send_secret(R"({"cmd":"entry_save","args":{"id":null,"group":")" + root +
                                       R"(","input":{"title":"Mail","username":"me","url":"","notes":"","tags":[],"otp":null,"customFields":[],"password":")",
                                   &entry_password, R"("}}})", true);
    ASSERT_TRUE(saved.first) << saved.second;
    const std::string id = Json::parse(saved.second).at("ok").get<std::string>();
    // Makes the password travel through a reply as well, so that the scan also covers the
    // envelope's buffers. Only the ok flag is kept.
    EXPECT_TRUE(send_secret(R"({"cmd":"entry_reveal","args":{"id":")" + id + R"(","field":"password"}})", nullptr, "", false).first);
    ASSERT_TRUE(send_secret(R"({"cmd":"vault_lock","args":{}})", nullptr, "", false).first);

    // The scan comes after the lock is answered; before it, the open vault may still need its
    // secrets.
    EXPECT_EQ(copies_in_memory(master), 0u) << "master password";
    EXPECT_EQ(copies_in_memory(entry_password), 0u) << "entry password";
}

}  // namespace
}  // namespace shell
