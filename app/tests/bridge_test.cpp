/*
 * Follows the list of paired clients from its text on disk to the commands that change it. A
 * BridgeState holds the clients and the waiting pairing requests and writes the clients to its
 * file. The tests hand one to the harness with manage, act on it by command, and compare the
 * reply, the file and the state. A file with any fault loads as an empty list, not as a partial
 * one. The age of a request is set by dating it back on the steady clock, so no test has to wait.
 */
#include "harness.h"
#include "tests/support/temp_dir.h"

#include "core/errors.h"

#include <botan/base64.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>

#include <fstream>

namespace app {
namespace {

namespace fs = std::filesystem;

// A client may be an object or an array, lastUsed may be null or left out, and an unknown key such
// as extra is skipped. One faulty record refuses the whole list.
TEST(BridgeClients, ReadsTheClientListAsAWhole) {
    auto list = clients_from_file_text(R"([
      {"id": "a", "name": "A", "key": "k1", "created": "2025-01-01 10:00", "extra": 1},
      {"id": "b", "name": "B", "key": "k2", "created": "c", "lastUsed": null},
      ["c", "C", "k3", "c"],
      ["d", "D", "k4", "c", "2025-02-02 11:11"]
    ])");
    ASSERT_TRUE(list.has_value()) << list.error();
    ASSERT_EQ(list->size(), 4u);
    EXPECT_EQ((*list)[0], (Client{"a", "A", "k1", "2025-01-01 10:00", std::nullopt}));
    EXPECT_EQ((*list)[1].last_used, std::nullopt);
    EXPECT_EQ((*list)[3].last_used, std::optional<std::string>("2025-02-02 11:11"));

    // This reader is stricter than the one for calls: a repeated key is an error here and not a
    // case of the later one winning, and a leading byte-order mark is refused.
    for (std::string_view bad : {
             R"([{"id":"a","name":"A","key":"k","created":"c"},{"id":"b","name":"B","key":"k"}])",
             R"([{"id":"a","id":"b","name":"A","key":"k","created":"c"}])",
             R"([{"id":"a","name":"A","key":"k","created":5}])",
             R"([["a","A","k"]])",
             R"({"id":"a"})",
             R"([] x)",
             "\xEF\xBB\xBF[]",
             "",
         }) {
        EXPECT_FALSE(clients_from_file_text(bad).has_value()) << bad;
    }
    const std::pair<std::string_view, std::string_view> placed[] = {
        {R"([{"id":"a","name":"A","key":"k"}])", "missing field `created` at line 1 column 32"},
        {"[\n {\"id\":\"a\",\"name\":\"A\",\"key\":\"k\",\"created\":5},\n {}\n]",
         "invalid type: integer `5`, expected a string at line 2 column 43"},
        {R"({"id":"a"} )", "invalid type: map, expected a sequence at line 1 column 10"},
    };
    for (const auto& [text, error] : placed) EXPECT_EQ(clients_from_file_text(text).error(), error) << text;
}

// The folder conf is only named here and not created, so a test that finds the file without making
// the folder has also shown that saving creates it.
class BridgeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        file = dir / "conf" / "bridge.json";
        home.emplace(dir);  // the replies list the browsers found there: none
    }
    // A file that is missing reads as an empty string, which cannot be mistaken for the "[]" of an
    // empty list.
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    test_support::TempDir tmp;
    fs::path dir = tmp.path;
    fs::path file;
    std::optional<testing::HomeFolder> home;
};

TEST_F(BridgeFiles, LoadGivesNoClientsForAnyFaultyFile) {
    EXPECT_TRUE(bridge_state_load(std::nullopt)->client_list().empty());
    EXPECT_TRUE(bridge_state_load(file)->client_list().empty());
    fs::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the next line loads it.
    std::ofstream(file) << R"([{"id":"a","name":"A","key":"k","created":"c"},{"id":"b"}])";
    EXPECT_TRUE(bridge_state_load(file)->client_list().empty());
    std::ofstream(file) << R"([{"id":"a","name":"A","key":"k","created":"c"}])";
    EXPECT_EQ(bridge_state_load(file)->client_list().size(), 1u);
}

TEST_F(BridgeFiles, ForgetRemovesEveryMatchAndAlwaysRewritesTheFile) {
    // Two of the three clients share the identifier a, so stopping at the first match would leave
    // A2 behind.
    auto bridge = std::make_shared<BridgeState>(
        file, std::vector<Client>{{"a", "A", "k1", "c1", std::nullopt}, {"b", "B", "k2", "c2", "u2"},
                                  {"a", "A2", "k3", "c3", std::nullopt}});
    testing::Harness h;
    h.shell.manage(bridge);
    auto reply = h.call("bridge_forget", R"({"id":"a"})");
    ASSERT_TRUE(reply.ok) << reply.text;
    // The reply leaves out the key, while the file must keep it.
    EXPECT_EQ(Json::parse(reply.text)["clients"],
              Json::parse(R"([{"id":"b","name":"B","created":"c2","lastUsed":"u2"}])"));
    EXPECT_EQ(read(), "[\n  {\n    \"id\": \"b\",\n    \"name\": \"B\",\n    \"key\": \"k2\",\n"
                      "    \"created\": \"c2\",\n    \"lastUsed\": \"u2\"\n  }\n]");
    struct stat st {};
    ::stat(file.c_str(), &st);
    // Only the owner may read or write the file, since it holds the clients' keys.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A damaged file gives no clients, and the next forget, even of nobody, replaces it.
    std::ofstream(file) << "[{";
    bridge = bridge_state_load(file);
    bridge->forget_client("nobody");
    EXPECT_EQ(read(), "[]");
}

TEST_F(BridgeFiles, PairingRequestsAreAnsweredOnceWithinTheirWindow) {
    auto bridge = std::make_shared<BridgeState>(file, std::vector<Client>{{"b", "B", "k2", "c2", std::nullopt},
                                                                          {"z", "Z", "k9", "c9", std::nullopt}});
    testing::Harness h;
    h.shell.manage(bridge);
    // Gives the reply text as it stands: null for an answer that was taken, otherwise the message.
    // Doubled braces in the format come out as single ones.
    auto answer = [&](std::string_view id, bool accept) {
        return h.call("bridge_pair_answer", fmt::format(R"({{"clientId":"{}","accept":{}}})", id, accept)).text;
    };
    const std::string expired = "the pairing request has expired";
    EXPECT_EQ(answer("x", true), expired);  // nothing waits

    using std::chrono::milliseconds;
    const auto now = std::chrono::steady_clock::now();
    const kdbx::SecureBytes secret(32, 0x5a);
    bridge->add_pending({"b", "Again", "111111", now, secret, PairingStatus::Waiting});
    // This request is half a second inside the window of 180 seconds, so its listing and first
    // answer must come within that time. The next one is exactly 180 seconds old and already out.
    bridge->add_pending({"n", "New", "222222", now - milliseconds(179'500), secret, PairingStatus::Waiting});
    bridge->add_pending({"old", "Old", "333333", now - milliseconds(180'000), secret, PairingStatus::Waiting});
    bridge->add_pending({"done", "Done", "444444", now, secret, PairingStatus::Denied});
    EXPECT_EQ(Json::parse(h.call("bridge_pending").text),
              Json::parse(R"([{"clientId":"b","name":"Again","code":"111111"},{"clientId":"n","name":"New","code":"222222"}])"));

    EXPECT_EQ(answer("old", true), expired);
    EXPECT_EQ(answer("done", true), expired);
    EXPECT_EQ(answer("n", false), "null");  // declining writes nothing
    EXPECT_FALSE(fs::exists(file));
    // Declining uses the request up, so it cannot be approved afterwards.
    EXPECT_EQ(answer("n", true), expired);
    core::set_language_flag(true);
    EXPECT_EQ(answer("n", false), "o pedido de emparelhamento expirou");
    core::set_language_flag(false);

    // Approving a paired identifier replaces that client, now last in the list.
    EXPECT_EQ(answer("b", true), "null");
    EXPECT_EQ(answer("b", true), expired);
    const auto clients = bridge->clients();
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0].id, "z");
    EXPECT_EQ(clients[1].name, "Again");
    EXPECT_EQ(clients[1].key, Botan::base64_encode(secret));
    // Base64 turns each group of three bytes into four characters: 32 bytes make 11 groups, the
    // last one padded, and so 44 characters.
    EXPECT_EQ(clients[1].key.size(), 44u);
    EXPECT_EQ(clients[1].created.size(), 16u);  // "%Y-%m-%d %H:%M"
    EXPECT_EQ(clients[1].last_used, std::nullopt);
    // Loading the file afresh gives an equal list, so the approval has reached the disk and not
    // just the memory.
    EXPECT_EQ(bridge_state_load(file)->clients(), clients);
    EXPECT_EQ(Json::parse(h.call("bridge_info").text)["clients"][1].contains("key"), false);
    EXPECT_TRUE(Json::parse(h.call("bridge_pending").text).empty());
}

}  // namespace
}  // namespace app
