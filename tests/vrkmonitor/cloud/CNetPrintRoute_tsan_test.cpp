#include "cloud/CNetPrintRoute.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "OssTestEnv.h"
#include "QtTestSupport.h"
#include "core/WaitController.h"

using fakes::FakeOssStorage;
using namespace std::chrono_literals;

namespace {

class CNetPrintRouteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        env.docs.setConvertPolls(0);
        env.docs.setAssignPolls(0);
        job->isConverted = true;
        job->hasPdf = true;
    }

    CNetPrint::Options options()
    {
        CNetPrint::Options o;
        o.apiBase = env.api.baseUrl();
        o.oss = env.options(60);
        o.wait = &wait;
        return o;
    }

    OssTestEnv env;
    std::uint64_t session = 0;  // the wait window nobody draws
    WaitController wait{[this](WaitController&, std::uint64_t s) { session = s; }};
    UserInfo user{"tok-9", "10086", u"张三"};
    PrintJobPtr job = env.job();
};

}  // namespace

TEST_F(CNetPrintRouteTest, TheOutcomeComesBackOnTheStartingThreadWithTheDocumentId)
{
    CNetPrintRoute route(options());
    std::optional<int> result;
    std::thread::id deliveredOn;
    route.start(user, job, [&](int r) {
        result = r;
        deliveredOn = std::this_thread::get_id();
    });
    EXPECT_TRUE(job->strDocumentId.empty());  // nothing is written while the run goes on
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, NetPrintRoute::kDone);
    EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    EXPECT_EQ(job->strDocumentId, "123");
}

// The window goes while the upload hangs: the route's end stops the transfer and waits for the
// run, no outcome comes, and the answer that arrives later never reaches the job.
TEST_F(CNetPrintRouteTest, EndingTheRouteMidUploadLeavesTheJobAlone)
{
    env.storage.setCallback(FakeOssStorage::Callback::Stall);
    bool delivered = false;
    {
        CNetPrintRoute route(options());
        route.start(user, job, [&](int) { delivered = true; });
        ASSERT_TRUE(pumpUntil([&] { return env.storage.stalledCount() == 1; }));
    }  // the route goes here, as with its window
    const auto tick = wait.tick(session);
    ASSERT_TRUE(tick.has_value());
    EXPECT_TRUE(tick->close);  // its wait window goes with it
    env.storage.setCallback(FakeOssStorage::Callback::Relay);
    env.storage.releaseStalls();
    ASSERT_TRUE(pumpUntil([&] { return env.storage.puts().size() == 1; }));
    pumpUntil([] { return false; }, 300);
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(job->strDocumentId.empty());
    EXPECT_EQ(env.api.requestCount(fakes::FakeDocumentService::kConvertInfo), 0u);
}
