// One-time codes compared with keepassxc-cli's for the same entries at the same time step.
#include "core/otp.h"
#include "core/vault_file.h"
#include "kdbx/tree.h"
#include "peer_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace core {
namespace {

std::uint64_t unix_now() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Key and value go into the XML unescaped, so the caller must pass text that is already escaped.
// That is why the URLs in the table write their ampersands as entities.
std::string string_field(const std::string& key, const std::string& value) {
    return "<String><Key>" + key + "</Key><Value>" + value + "</Value></String>";
}

TEST(OtpPeer, SameCodesAsKeepassxcCli) {
    if (!peer::on_path("keepassxc-cli")) GTEST_SKIP() << "keepassxc-cli is not installed";
    struct Case {
        std::string title;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // The rows vary algorithm, digits and period. Those without a period rely on both programs
    // using the same default.
    const Case cases[] = {
        {"sha1", {{"otp", "otpauth://totp/a?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&amp;digits=6"}}},
        {"sha256", {{"otp", "otpauth://totp/b?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA&amp;"
                            "digits=8&amp;algorithm=SHA256&amp;period=60"}}},
        {"sha512", {{"otp", "otpauth://totp/c?secret=JBFHX9CSUMMI2IFV&amp;digits=8&amp;algorithm=SHA512"}}},
        // keepassxc-cli 2.7 does not read the TimeOtp attributes, so only "otp" URLs are compared.
    };
    std::string body;
    // The counter picks one letter of the Base64 UUID, giving B, C and D, so the entries have
    // distinct identifiers. Starting at 1 skips A, which would make the UUID all zeros.
    int n = 1;
    for (const auto& c : cases) {
        body += "<Entry><UUID>AAAAAAAAAAAAAAAAAAAA" + std::string(1, static_cast<char>('A' + n++)) + "A==</UUID>";
        body += string_field("Title", c.title);
        for (const auto& [k, v] : c.fields) body += string_field(k, v);
        body += "</Entry>";
    }
    test_support::TempDir dir;
    std::filesystem::path database;
    ASSERT_TRUE(peer::keepassxc_import(dir, body, database));

    // The entries as our reader reads the peer's file.
    auto vault = vault_open_path(database, credentials_from_password("pw"));
    ASSERT_TRUE(vault) << core_error_display(vault.error());
    for (const auto& c : cases) {
        const kdbx::Entry* found = nullptr;
        // Entries are matched by title, so titles in the table must stay unique. The pointer stays
        // usable because the vault outlives the loop and is not changed.
        kdbx::for_each_entry(vault->db.root, [&](const kdbx::Entry& e, const kdbx::Group&) {
            if (e.get("Title") == c.title) found = &e;
        });
        ASSERT_NE(found, nullptr) << c.title;
        const kdbx::Entry& entry = *found;
        const auto settings = entry_otp_url(entry);
        ASSERT_TRUE(settings) << c.title;
        // Retry when the time step changes while the peer runs.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The clock is read on both sides of the peer's run, and its code is compared if both
            // readings fall in one step. With a period of 30, 59 and 60 give steps 1 and 2, so
            // that attempt is dropped.
            const std::uint64_t before = unix_now();
            const auto shown = test_support::run_program({"keepassxc-cli", "show", "-q", "--totp", database.string(), c.title}, "pw\n");
            const std::uint64_t after = unix_now();
            ASSERT_EQ(shown.status, 0) << c.title;
            if (before / settings->period != after / settings->period) continue;
            std::string peer_code = shown.out;
            while (!peer_code.empty() && (peer_code.back() == '\n' || peer_code.back() == '\r')) peer_code.pop_back();
            // Both readings lie in the same step here, so the earlier one gives the code the peer
            // had to show.
            const auto ours = otp_code_at(*settings, before);
            ASSERT_TRUE(ours);
            EXPECT_EQ(ours->code, peer_code) << c.title;
            break;
        }
    }
}

}  // namespace
}  // namespace core
