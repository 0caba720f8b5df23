// VrkMonitor's mail-order launcher starts the real qvrdriver_qt, which opens logged in as the
// monitor's user without its login window.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DriverRun.h"
#include "FakeHttpServer.h"
#include "FakeLoginService.h"
#include "TestHome.h"
#include "core/MailOrderLauncher.h"

namespace {

TEST(MailOrderLaunch, TheProgramOpensLoggedInAsTheMonitorsUser)
{
    TestHome home;
    fakes::FakeHttpServer server;
    fakes::FakeLoginService service(server);
    DriverRun driver(home.path(), server.baseUrl());
    MailOrderLauncher launcher(driver.program());

    UserInfo user;
    user.strToken = "mo-secret-token";
    user.strUserId = "4711";
    user.strUserName = u"孙七";
    EXPECT_EQ(launcher.launch(user), MailOrderLauncher::Result::Started);
    ASSERT_TRUE(driver.waitListening());
    ASSERT_TRUE(driver.waitForAccount("孙七"));
    EXPECT_EQ(server.requestCount(fakes::FakeLoginService::kScanLogin), 0u);  // no login window
    EXPECT_EQ(driver.log().find("mo-secret-token"), std::string::npos);

    // A second click while it runs only brings it to the front: that start ends by itself.
    EXPECT_EQ(launcher.launch(user), MailOrderLauncher::Result::Started);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (driver.running().size() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(driver.running().size(), 1u);
}

}  // namespace
