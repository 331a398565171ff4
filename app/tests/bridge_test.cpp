#include "harness.h"

#include <botan/base64.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace app {
namespace {

namespace fs = std::filesystem;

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

    for (std::string_view bad : {
             R"([{"id":"a","name":"A","key":"k","created":"c"},{"id":"b","name":"B","key":"k"}])",
             R"([{"id":"a","id":"b","name":"A","key":"k","created":"c"}])",
             R"([{"id":"a","name":"A","key":"k","created":5}])",
             R"([["a","A","k"]])",
             R"({"id":"a"})",
             R"([] x)",
             "",
         }) {
        EXPECT_FALSE(clients_from_file_text(bad).has_value()) << bad;
    }
    EXPECT_EQ(clients_from_file_text(R"([{"id":"a","name":"A","key":"k"}])").error(),
              "missing field `created` at line 1 column 33");
}

class BridgeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/app-bridge-XXXXXX";
        dir = mkdtemp(tmpl);
        file = dir / "conf" / "bridge.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string read() const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
    fs::path file;
};

TEST_F(BridgeFiles, LoadGivesNoClientsForAnyFaultyFile) {
    EXPECT_TRUE(bridge_state_load(std::nullopt)->client_list().empty());
    EXPECT_TRUE(bridge_state_load(file)->client_list().empty());
    fs::create_directories(file.parent_path());
    std::ofstream(file) << R"([{"id":"a","name":"A","key":"k","created":"c"},{"id":"b"}])";
    EXPECT_TRUE(bridge_state_load(file)->client_list().empty());
    std::ofstream(file) << R"([{"id":"a","name":"A","key":"k","created":"c"}])";
    EXPECT_EQ(bridge_state_load(file)->client_list().size(), 1u);
}

TEST_F(BridgeFiles, ForgetAndApprovalSaveTheList) {
    auto bridge = std::make_shared<BridgeState>(
        file, std::vector<Client>{{"a", "A", "k1", "c1", std::nullopt}, {"b", "B", "k2", "c2", "u2"},
                                  {"a", "A2", "k3", "c3", std::nullopt}});
    testing::Harness h;
    h.shell.manage(bridge);
    auto reply = h.call("bridge_forget", R"({"id":"a"})");
    ASSERT_TRUE(reply.ok) << reply.text;
    EXPECT_EQ(Json::parse(reply.text)["clients"],
              Json::parse(R"([{"id":"b","name":"B","created":"c2","lastUsed":"u2"}])"));
    EXPECT_EQ(read(), "[\n  {\n    \"id\": \"b\",\n    \"name\": \"B\",\n    \"key\": \"k2\",\n"
                      "    \"created\": \"c2\",\n    \"lastUsed\": \"u2\"\n  }\n]");
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // With no request waiting, every answer is the expiry message.
    EXPECT_EQ(h.call("bridge_pair_answer", R"({"clientId":"x","accept":true})").text,
              "the pairing request has expired");

    const auto now = std::chrono::steady_clock::now();
    kdbx::SecureBytes secret(32, 0x5a);
    bridge->add_pending({"b", "Again", "111111", now, secret, PairingStatus::Waiting});
    bridge->add_pending({"n", "New", "222222", now, secret, PairingStatus::Waiting});
    bridge->add_pending({"old", "Old", "333333", now - std::chrono::seconds(180), secret, PairingStatus::Waiting});
    EXPECT_EQ(Json::parse(h.call("bridge_pending").text),
              Json::parse(R"([{"clientId":"b","name":"Again","code":"111111"},{"clientId":"n","name":"New","code":"222222"}])"));

    EXPECT_EQ(h.call("bridge_pair_answer", R"({"clientId":"old","accept":true})").text,
              "the pairing request has expired");
    EXPECT_EQ(h.call("bridge_pair_answer", R"({"clientId":"n","accept":false})").text, "null");
    EXPECT_EQ(h.call("bridge_pair_answer", R"({"clientId":"n","accept":true})").text,
              "the pairing request has expired");
    // Approving a known identifier replaces it and moves it to the end.
    EXPECT_EQ(h.call("bridge_pair_answer", R"({"clientId":"b","accept":true})").text, "null");
    const auto clients = bridge->clients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].name, "Again");
    EXPECT_EQ(clients[0].key, Botan::base64_encode(secret));
    EXPECT_EQ(clients[0].created.size(), 16u);  // "%Y-%m-%d %H:%M"
    EXPECT_EQ(bridge_state_load(file)->clients(), clients);
    EXPECT_TRUE(Json::parse(h.call("bridge_pending").text).empty());
}

}  // namespace
}  // namespace app
