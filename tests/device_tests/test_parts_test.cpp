// The test hotspot's own parts behave as the later tests rely on.
#include <gtest/gtest.h>

#include "support/hotspot_fixture.h"
#include "support/http_test_server.h"

#include <fstream>
#include <iterator>

namespace corvane {
namespace {

using testing::HotspotTest;

// Uses the hotspot fixture unchanged; these tests check the test hotspot itself.
class TestParts : public HotspotTest {};

TEST_F(TestParts, TheHotspotsWgetResumesFromTheBridgeServerWithRange) {
    testing::HttpTestServer server("10.231.7.1");
    const std::string body(100000, 'x');
    server.put("etc/user.csv", body);
    // The first 40000 of the 100000 bytes are put in the hotspot's /tmp, so wget -c resumes from
    // there.
    std::ofstream(hotspot().tmp() / "user.csv", std::ios::binary) << body.substr(0, 40000);
    auto app = make_app();
    login(*app);
    const std::string url = server.base_url() + "/etc/user.csv";
    app->execute_ssh_command_with_sudo("wget -c -O /tmp/user.csv " + url);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // A single request with Range bytes=40000- shows that wget resumed instead of fetching the
    // whole file again.
    EXPECT_EQ(requests[0].headers.at("range"), "bytes=40000-");
    std::ifstream in(hotspot().tmp() / "user.csv", std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, body);
}

TEST_F(TestParts, TheRootIsReadOnlyUntilRemountedAndChattrIsEnforced) {
    auto app = make_app();
    login(*app);
    // This call is unchecked, so the error text comes back instead of an exception.
    EXPECT_NE(app->execute_ssh_command_with_sudo("touch /usr/local/etc/probe", false)
                  .find("Read-only file system"),
              std::string::npos);
    app->execute_ssh_command_with_sudo("mount -o remount,rw /");
    app->execute_ssh_command_with_sudo("touch /usr/local/etc/probe");
    app->execute_ssh_command_with_sudo("chattr +i /usr/local/etc/probe");
    // With the immutable flag set, even root's rm fails and the checked runner throws.
    EXPECT_THROW(app->execute_ssh_command_with_sudo("rm -f /usr/local/etc/probe"), std::exception);
    app->execute_ssh_command_with_sudo("chattr -i /usr/local/etc/probe");
    app->execute_ssh_command_with_sudo("rm -f /usr/local/etc/probe");
    app->execute_ssh_command_with_sudo("systemctl restart mmdvmhost");
    // The log holds exactly the one restart.
    EXPECT_EQ(hotspot().systemctl_log(), "restart mmdvmhost\n");
    // The root is made read-only again, as it was at the start of this test.
    app->execute_ssh_command_with_sudo("mount -o remount,ro /");
}

TEST_F(TestParts, TheDelayingProxyCarriesASessionWithAddedLatency) {
    // add_delay returns the port of a proxy with a delay of 20, and the session connects through
    // it.
    const int port = hotspot().add_delay(20);
    SshSession session;
    SshConnectOptions options;
    options.known_hosts = dir / "known_hosts";
    options.port = port;
    session.connect(hotspot().ip(), "pi-star", testing::TestHotspot::kPassword, options);
    const auto start = std::chrono::steady_clock::now();
    const auto result =
        session.exec("echo hi", std::nullopt, Clock::now() + std::chrono::seconds(30));
    EXPECT_EQ(result.out, "hi\n");
    // Opening a channel, starting the command and reading its end take several round trips.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
}

}  // namespace
}  // namespace corvane
