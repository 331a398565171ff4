/*
 * Tests the native-messaging host at three levels: the decision from the arguments whether a
 * browser started the program, the reply to a single request, and the framed conversation, first
 * over pipes inside the test process and then with a spawned driver. Expected output is built from
 * reply_with() for the text and frame() for the length prefix, so the conversation tests can
 * compare whole byte streams. The pipe code depends on unused ends being closed in time, because a
 * reader sees the end of a stream only when its last writer is gone.
 */
#include "native-host/host_loop.h"
#include "native-host/manifests.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program; posix_spawn() below uses it to hand the test's
// environment on.
extern char** environ;

namespace native_host {
namespace {

// The refused cases pin exact matching: upper case spoils the scheme, the manifest folder and the
// extension, one more letter spoils the Firefox id, and a .json file elsewhere is not enough.
TEST(LaunchDetection, LooksForABrowserArgumentAfterTheProgramPath) {
    const std::string firefox_id(bridge::kFirefoxExtensionId);
    const struct {
        std::vector<std::string> args;
        bool launch;
    } cases[] = {
        {{}, false},
        {{"/usr/bin/quillmar"}, false},
        {{"chrome-extension://abc/"}, false},  // the program path is never examined
        {{"/usr/bin/quillmar", "chrome-extension://lbmgjkiocpanfhdeneaoglhkpfhmbcjp/", "--parent-window=0"}, true},
        {{"/usr/bin/quillmar", "--parent-window=0", "chrome-extension://abc/"}, true},
        {{"/usr/bin/quillmar", "CHROME-EXTENSION://abc/"}, false},
        {{"/usr/bin/quillmar", "moz-extension://f00/"}, true},
        {{"/usr/bin/quillmar", firefox_id}, true},
        {{"/usr/bin/quillmar", firefox_id + "x"}, false},
        {{"/usr/bin/quillmar", "/home/u/.mozilla/native-messaging-hosts/app.quillmar.bridge.json", firefox_id}, true},
        {{"/usr/bin/quillmar", "/home/u/.config/chromium/NativeMessagingHosts/app.quillmar.bridge.json"}, true},
        {{"/usr/bin/quillmar", "/home/u/.config/chromium/NativeMessagingHosts/app.quillmar.bridge.JSON"}, false},
        {{"/usr/bin/quillmar", "/home/u/.config/chromium/nativemessaginghosts/app.quillmar.bridge.json"}, false},
        {{"/usr/bin/quillmar", "/home/u/vault.json"}, false},
        {{"/usr/bin/quillmar", ".json", "moz", ""}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        // The brackets make an empty argument visible in a failure message.
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(is_native_messaging_launch(c.args), c.launch) << shown;
    }
}

// The size is passed explicitly, so a request that contains a null byte reaches reply_text()
// whole.
std::string reply_to(std::string_view request) {
    return reply_text({reinterpret_cast<const std::uint8_t*>(request.data()), request.size()});
}

// The id is inserted as JSON text, so a string has to come with its own quotation marks.
std::string reply_with(std::string_view id) {
    return std::string(R"({"code":"unsupported-platform","id":)") + std::string(id) + R"(,"type":"error"})";
}

// nested(2, "1") gives [[1]].
std::string nested(int depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// The invalid requests here still get a reply, with a null id. Valid ids come back written anew,
// not byte for byte: 1.5e3 returns as 1500.0, object members are sorted, and the escape \/ becomes
// a plain slash.
TEST(HostReply, CopiesOnlyTheTopLevelIdOfAValidRequest) {
    const struct {
        std::string request;
        std::string id;
    } cases[] = {
        {"", "null"},
        {R"({"id":7})", "7"},
        {R"({"id":-12})", "-12"},
        {R"({"id":18446744073709551615})", "18446744073709551615"},
        {R"({"id":1.5e3})", "1500.0"},
        {R"({"id":"abc"})", R"("abc")"},
        {"{\"id\":\"\xC3\xA9\\n\\\"\\\\\\u0001\\/\"}", "\"\xC3\xA9\\n\\\"\\\\\\u0001/\""},
        {R"({"id":{"b":1,"a":[true,{"z":0,"y":null}]}})", R"({"a":[true,{"y":null,"z":0}],"b":1})"},
        {R"({"id":1,"x":{"id":2},"id":3})", "3"},  // the last top-level occurrence counts
        {R"({"x":{"id":2}})", "null"},
        {R"([{"id":1}])", "null"},
        {R"("id")", "null"},
        {" \t\r\n{\"id\":true} \n", "true"},
        {R"({"id":1} x)", "null"},
        {R"({"id":1)", "null"},
        {R"({"id":1,})", "null"},
        {R"({"id":"\ud800"})", "null"},
        {"{\"id\":\"\xFF\"}", "null"},
        {"\xEF\xBB\xBF{\"id\":1}", "null"},
        {R"({"id":1e400})", "null"},
        {R"({"id":1,"x":-1e309})", "null"},
        {R"({"id":1,"x":[1e-400,0.0e999,17976931348623157e292]})", "1"},
        {R"({"id":1,"x":17976931348623159e292})", "null"},  // rounds beyond the largest double
        {R"({"\u0069d":4})", "4"},
        {R"({"i":1,"idd":2,"":3})", "null"},
        {R"({"id" : [ ] , "z" : { } })", "[]"},
        {R"({"id":"\ud83d\ude00"})", "\"\xF0\x9F\x98\x80\""},
        {R"({"id":"\ude00"})", "null"},
        {"{\"id\":\"\xC0\xAF\"}", "null"},        // an overlong form
        {"{\"id\":\"\xED\xA0\x80\"}", "null"},   // an encoded surrogate
        {"{\"id\":\"a\tb\"}", "null"},             // a raw control character
        {R"({"id":"\x"})", "null"},
        {R"({"id":01})", "null"},
        {R"({"id":1.})", "null"},
        {R"({"id":-})", "null"},
        {R"({"id":tru})", "null"},
        {R"({"id":1}{})", "null"},
        {std::string("{\"id\":1}\0", 9), "null"},
        // 127 levels of nesting are allowed, the top level counting as the first; 128 are not.
        {R"({"id":)" + nested(126, "1") + "}", nested(126, "1")},
        {R"({"id":)" + nested(127, "1") + "}", "null"},
        {R"({"id":5,"x":)" + nested(126) + "}", "5"},
        {R"({"id":5,"x":)" + nested(127) + "}", "null"},
        {nested(1'000'000), "null"},
    };
    for (const auto& c : cases) {
        // The message is cut to 80 characters because the last request is two million brackets
        // long.
        EXPECT_EQ(reply_to(c.request), reply_with(c.id)) << c.request.substr(0, 80);
    }
    // The two sizes differ by 3, as the id `null` has four characters and `7` has one.
    EXPECT_EQ(reply_to("").size(), 56u);
    EXPECT_EQ(reply_to(R"({"id":7})").size(), 53u);
}

// A request as the browser frames it: its length in four little-endian bytes, then the text.
std::string length_bytes(std::uint32_t n) {
    // Lowest byte first: 300 is 0x12C and gives the bytes 2C 01 00 00.
    return {static_cast<char>(n & 0xFF), static_cast<char>(n >> 8 & 0xFF), static_cast<char>(n >> 16 & 0xFF),
            static_cast<char>(n >> 24 & 0xFF)};
}

std::string frame(std::string_view text) {
    return length_bytes(static_cast<std::uint32_t>(text.size())).append(text);
}

// Runs the host loop over two pipes; the input arrives in the given writes, then is closed.
std::string converse(const std::vector<std::string>& writes) {
    // Without this, a write to a pipe with no reader would end the whole test process by signal;
    // now write() returns an error and the loop below stops.
    std::signal(SIGPIPE, SIG_IGN);  // the writer may outlast a host that stopped reading
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) ADD_FAILURE() << "pipe";
    // Writer and reader need threads of their own: a pipe holds a limited amount, so with a large
    // frame one side would block while nobody served the other end.
    std::thread writer([&] {
        for (const auto& w : writes) {
            // write() may take just a part, so each round goes on from where the last one stopped.
            for (std::size_t done = 0; done < w.size();) {
                const ssize_t n = ::write(in[1], w.data() + done, w.size() - done);
                if (n <= 0) break;  // the host stopped reading
                done += static_cast<std::size_t>(n);
            }
        }
        ::close(in[1]);
    });
    // Filled by the reader thread and read here after its join, so it needs no lock.
    std::string output;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
    });
    serve_native_messaging(in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    // Both closes come before the joins. Closing in[0] makes a blocked writer fail, and closing
    // out[1] gives the reader its end of stream; joining first could wait forever.
    writer.join();
    reader.join();
    ::close(out[0]);
    return output;
}

TEST(HostLoop, AnswersEachFrameInOrder) {
    // Two requests in one write, then one whose length bytes are 10, 13 and 26 (line feed,
    // carriage return, end of file) arriving one byte at a time.
    std::vector<std::string> writes{frame(R"({"id":1})") + frame(R"({"id":"two"})")};
    for (const std::string request : {R"({"id":123})", R"({"id":123456})", R"({"id":"aaaaaaaaaaaaaaaaa"})"}) {
        // With each byte as a write of its own, the host may have to put both the length and the
        // text together from partial reads.
        for (char byte : frame(request)) writes.emplace_back(1, byte);
    }
    EXPECT_EQ(converse(writes), frame(reply_with("1")) + frame(reply_with(R"("two")")) + frame(reply_with("123")) +
                                    frame(reply_with("123456")) + frame(reply_with(R"("aaaaaaaaaaaaaaaaa")")));

    const std::string empty = converse({frame("")});
    // 0x38 is 56, the size of the reply with a null id. The explicit count of 4 keeps the null
    // bytes in the string.
    EXPECT_EQ(empty.substr(0, 4), std::string("\x38\0\0\0", 4));
    EXPECT_EQ(empty.substr(4), reply_with("null"));
}

TEST(HostLoop, TakesRequestsUpToFourMebibytes) {
    std::string largest = R"({"id":5,"pad":")";
    // The 2 leaves room for the closing quotation mark and brace, which brings the request to the
    // limit exactly.
    largest += std::string(kMaxRequestBytes - largest.size() - 2, 'x') + "\"}";
    ASSERT_EQ(largest.size(), kMaxRequestBytes);
    // The small second request shows that the stream is still in step after the largest one.
    EXPECT_EQ(converse({frame(largest), frame(R"({"id":6})")}), frame(reply_with("5")) + frame(reply_with("6")));

    // One byte more ends the conversation unanswered, without reading what follows.
    EXPECT_EQ(converse({frame(R"({"id":1})"), length_bytes(kMaxRequestBytes + 1), frame(R"({"id":2})")}),
              frame(reply_with("1")));
    // Taken as a signed number this length would be -1 and pass an upper limit.
    EXPECT_EQ(converse({length_bytes(0xFFFFFFFF)}), "");
}

TEST(HostLoop, AnInputThatEndsInsideAFrameGetsNoReply) {
    EXPECT_EQ(converse({}), "");
    EXPECT_EQ(converse({length_bytes(8).substr(0, 2)}), "");
    // Nine bytes are the four of the length and five of the eight bytes of text.
    EXPECT_EQ(converse({frame(R"({"id":1})").substr(0, 9)}), "");
    EXPECT_EQ(converse({frame(R"({"id":1})"), length_bytes(100), "{}"}), frame(reply_with("1")));
}

// The test driver as a process of its own, with pipes for its three standard streams.
struct HostProcess {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;

    explicit HostProcess(std::vector<std::string> args) {
        int p_in[2], p_out[2], p_err[2];
        if (::pipe(p_in) != 0 || ::pipe(p_out) != 0 || ::pipe(p_err) != 0) ADD_FAILURE() << "pipe";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, p_in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, p_out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, p_err[1], 2);
        // The child must not keep the test's ends: holding the write end of its own input, it
        // would see no end of input after close_input().
        for (int fd : {p_in[1], p_out[0], p_err[0]}) posix_spawn_file_actions_addclose(&actions, fd);
        args.insert(args.begin(), NATIVE_HOST_DRIVER);
        std::vector<char*> argv;
        // The pointers are taken after the insert, which may move the strings, and `args` outlives
        // the spawn call that uses them.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, NATIVE_HOST_DRIVER, &actions, nullptr, argv.data(), environ) != 0) ADD_FAILURE();
        // The child has its own copies of its three pipe ends, so they are closed on this side.
        // With p_out[1] left open here, drain() would wait for an end of stream that cannot come.
        posix_spawn_file_actions_destroy(&actions);
        ::close(p_in[0]);
        ::close(p_out[1]);
        ::close(p_err[1]);
        in = p_in[1];
        out = p_out[0];
        err = p_err[0];
    }

    // Returns once the child's end is closed, normally by its exit. The reference lets the member
    // itself become -1, so a closed descriptor is not kept.
    static std::string drain(int& fd) {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        fd = -1;
        return text;
    }

    // Expects a single write to take everything, which suits the short requests sent here.
    void send(const std::string& bytes) { ASSERT_EQ(::write(in, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void close_input() {
        ::close(in);
        in = -1;
    }
    // Reaps the child, so it is meant for one call per process. The status is raw and has to be
    // read with WIFEXITED and its kin.
    int wait_status() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
};

TEST(HostProcess, ServesAsABrowserStartsIt) {
    HostProcess host({"chrome-extension://lbmgjkiocpanfhdeneaoglhkpfhmbcjp/"});
    host.send(frame(R"({"id":"a","type":"hello"})") + frame("not json"));
    // The requests are already in the pipe when it closes; the host has to answer them before it
    // ends.
    host.close_input();
    EXPECT_EQ(HostProcess::drain(host.out), frame(reply_with(R"("a")")) + frame(reply_with("null")));
    EXPECT_EQ(HostProcess::drain(host.err), "");
    const int status = host.wait_status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    HostProcess desktop({"--some-option"});
    desktop.close_input();
    EXPECT_EQ(WEXITSTATUS(desktop.wait_status()), 64);  // not a browser launch: no host loop
}

TEST(HostProcess, EndsCleanlyWhenTheBrowserStopsReading) {
    HostProcess host({"moz-extension://f00/"});
    ::close(host.out);  // the reply has nowhere to go
    host.send(frame(R"({"id":1})"));
    // The input is still open, so the host has to stop because its reply failed, not because its
    // requests ran out. If it went on reading, this wait would not return.
    const int status = host.wait_status();
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process, so
    // death by signal is ruled out first.
    EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(HostProcess::drain(host.err), "");
    host.close_input();
}

}  // namespace
}  // namespace native_host
