// A commit killed outright (kill -9) while its order answer is held: the journal keeps the order as
// it stood, and the next start of the real qvrdriver_qt reopens it without sending it again.
// The committing side is this test program started again as a process of its own (the real
// order page against the same fake service), so that it can be killed at the moment that matters.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QComboBox>
#include <QPushButton>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "CloudWidget2.h"
#include "DriverRun.h"
#include "FakeMailOrderService.h"
#include "FakePayService.h"
#include "LaunchArgument.h"
#include "MoneyJournal.h"
#include "OrderRows.h"
#include "Status.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using fakes::FakePayService;

constexpr const char* kServiceEnv = "QVRDRIVER_TEST_COMMIT_TO";

std::vector<MoneyJournal::Entry> journal()
{
    return MoneyJournal().entriesOf(MoneyJournal::kQvrdriver, "7").entries;
}

// The committing process: pays by QR and sends the order, then waits to be killed.
TEST(KilledCommit, CommitsUntilKilled)
{
    const char* url = std::getenv(kServiceEnv);
    if (!url) GTEST_SKIP() << "the committing side of KilledCommit.TheNextStartReopensTheOrder";
    // The rows' own test home must not move the journal: it is the parent's.
    const std::string home = std::getenv("HOME"), data = std::getenv("XDG_DATA_HOME");
    fakes::FakeHttpServer local;
    OrderRows rows{local};
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    TestHome::writeFile(rows.home / "service.json", std::string(R"({"https_server":")") + url + R"(","version":"3.1.0"})");
    rows.config = std::make_unique<Config>(QString::fromStdString((rows.home / "service.json").string()));
    rows.add("d-1", 0, 2, 1, 1000);
    Servicer servicer;
    servicer.id = 101;
    Address address;
    address.name = QStringLiteral("李四");
    auto state = std::make_shared<TestOrderSource::State>();
    state->rows = &rows;
    state->servicer = &servicer;
    state->address = &address;
    Status::instance()->set_user(QStringLiteral("tok"), QStringLiteral("7"), QStringLiteral("张三"));
    CloudWidget2 page(*rows.config, std::make_unique<TestOrderSource>(state), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return page.cbx_pay->count() > 0; }, 60000));
    page.refresh_price();
    page.btn_wxp->click();
    page.btn_commit->click();
    ASSERT_TRUE(pumpUntil([&] { return page.pay_window() != nullptr; }, 60000));
    page.pay_window()->set_poll_interval(50);
    pumpUntil([] { return false; }, 120000);
    ADD_FAILURE() << "never killed";
}

pid_t startCommitter(const std::string& url)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kServiceEnv) + "=" + url);
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=KilledCommit.CommitsUntilKilled"};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

bool logged(const DriverRun& driver, const std::string& part)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (driver.log().find(part) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST(KilledCommit, TheNextStartReopensTheOrder)
{
    if (std::getenv(kServiceEnv)) GTEST_SKIP();
    DriverRun::prepareEnvironment();
    TestHome home;
    fakes::FakeHttpServer server;
    fakes::FakeMailOrderService mail{server};
    FakePayService pay{server};
    Json::Value leaveAlone;
    leaveAlone["check"] = 9;
    server.reply(OrderRows::kCheckDocument, fakes::Reply::ok(leaveAlone));
    pay.confirmAfter(0);
    pay.setOrderDelay(20s);  // the order is made; its answer is held

    const pid_t committer = startCommitter(server.baseUrl());
    ASSERT_GT(committer, 0);
    ASSERT_TRUE(server.waitForRequests(FakePayService::kCreateOrder, 1, 120s));
    ::kill(committer, SIGKILL);
    ::waitpid(committer, nullptr, 0);
    const std::string trade = pay.payments().at(0).tradeNo;
    std::vector<MoneyJournal::Entry> left = journal();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].state, MoneyJournal::State::InFlight);
    EXPECT_EQ(left[0].trade, trade);
    EXPECT_EQ(left[0].amountFen, 1000);

    // The real program, logged in as that user, reopens it: paid, its order perhaps made.
    DriverRun driver{home.path(), server.baseUrl()};
    const pid_t first = driver.startFirst({"token="}, {std::string(launcharg::kLoginEnv) + "=tok;7;张三"});
    ASSERT_TRUE(driver.waitForAccount("张三"));
    EXPECT_TRUE(logged(driver, "the order page shows an order of before")) << driver.log();
    EXPECT_NE(driver.log().find(trade), std::string::npos);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(server.requestCount(FakePayService::kCreateOrder), 1u);
    EXPECT_EQ(server.requestCount(FakePayService::kThirdPay), 1u);
    driver.kill(first);
    left = journal();
    ASSERT_EQ(left.size(), 1u) << "killed again, it is still there";
    EXPECT_EQ(left[0].trade, trade);
}

}  // namespace
