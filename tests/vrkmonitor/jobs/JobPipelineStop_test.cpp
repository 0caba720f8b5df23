// An orderly stop sends the paid jobs already queued for sending before the send step ends,
// and waits for them no longer than its limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "JobTestSupport.h"
#include "TestHome.h"
#include "jobs/JobPipeline.h"
#include "platform/Folders.h"

using namespace std::chrono_literals;

namespace {

// A send step that takes its time over each job, or hangs until it is stopped.
class SlowSender : public MThreadQueue<PrintJobPtr> {
public:
    explicit SlowSender(std::chrono::milliseconds perJob) : m_perJob(perJob) {}
    ~SlowSender() override { stopAndWait(); }
    std::atomic<int> sent{0};

protected:
    int process(PrintJobPtr&) override
    {
        for (auto waited = 0ms; waited < m_perJob && state() == kRunning; waited += 10ms) MThread::msleep(10);
        if (state() == kRunning) ++sent;
        return 0;
    }

private:
    std::chrono::milliseconds m_perJob;
};

struct Pipeline {
    TestHome home;
    ScriptedGateway gateway;
    AppContext context{gateway, "", "", "", "", "", [] {}};
    SlowSender* sender = nullptr;
    std::unique_ptr<JobPipeline> pipeline;

    explicit Pipeline(std::chrono::milliseconds perJob)
    {
        context.portFilePath = platform::portFilePath();
        context.jobDir = platform::jobDir();
        platform::recreateEmptyPrivateDir(context.jobDir);
        auto owned = std::make_unique<SlowSender>(perJob);
        sender = owned.get();
        pipeline = JobPipeline::start(context, ChargeWindows{}, std::move(owned));
    }
};

}  // namespace

TEST(JobPipelineStop, QueuedPaidJobsGoOutBeforeTheSendStepStops)
{
    Pipeline run(100ms);
    ASSERT_TRUE(run.pipeline);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(run.sender->push(std::make_shared<_tagPrintJobInfo>()));
    run.pipeline->stop();
    EXPECT_EQ(run.sender->sent, 3);
}

TEST(JobPipelineStop, TheWaitForSendingIsBounded)
{
    Pipeline run(1h);
    ASSERT_TRUE(run.pipeline);
    run.pipeline->setSendDrainLimit(200ms);
    ASSERT_TRUE(run.sender->push(std::make_shared<_tagPrintJobInfo>()));
    const auto started = std::chrono::steady_clock::now();
    run.pipeline->stop();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 60s);  // wide: far below the send that would hang for an hour
    EXPECT_EQ(run.sender->sent, 0);
}
