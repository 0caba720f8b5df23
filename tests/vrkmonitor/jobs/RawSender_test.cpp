#include "jobs/RawSender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FakeRawSink.h"
#include "TestHome.h"

namespace {

using namespace std::chrono;
using fakes::FakeRawSink;

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    return s;
}

class RawSenderTest : public ::testing::Test {
protected:
    std::string writeJob(const std::string& content)
    {
        const auto p = (home / "job.pcl").string();
        TestHome::writeFile(p, content);
        return p;
    }
    RawSender sender{[this](milliseconds d) { pauses.push_back(d); }};
    std::vector<milliseconds> pauses;
    TestHome home;
};

TEST_F(RawSenderTest, SendsEveryPassOverOneConnectionThenPauses)
{
    FakeRawSink sink;
    // Not a multiple of the chunk size, so the last chunk of each pass is short.
    const std::string content = pattern(RawSender::kChunkBytes * 2 + 12345);
    ASSERT_TRUE(sender.send("127.0.0.1", sink.port(), writeJob(content), 3));
    ASSERT_TRUE(sink.waitClosed(1));
    EXPECT_EQ(sink.connections(), std::vector<std::string>{content + content + content});
    EXPECT_EQ(pauses, std::vector<milliseconds>{seconds(10)});
}

TEST_F(RawSenderTest, ZeroPassesConnectsButSendsNothing)
{
    FakeRawSink sink;
    ASSERT_TRUE(sender.send("127.0.0.1", sink.port(), writeJob("data"), 0));
    ASSERT_TRUE(sink.waitClosed(1));
    EXPECT_EQ(sink.connections(), std::vector<std::string>{""});
}

TEST_F(RawSenderTest, ClosingPauseGrowsWithSizeWithinTenToSixtySeconds)
{
    constexpr uint64_t MiB = 1 << 20;
    const std::vector<std::pair<uint64_t, int>> cases = {{0, 10},          {150 * MiB, 10},  {200 * MiB - 1, 10},
                                                         {200 * MiB, 15},  {300 * MiB, 20},  {1099 * MiB, 55},
                                                         {1100 * MiB, 60}, {2048 * MiB, 60}, {~uint64_t{0}, 60}};
    for (const auto& [size, secs] : cases) EXPECT_EQ(RawSender::closingPause(size), seconds(secs)) << size;
}

TEST_F(RawSenderTest, FailuresReportFalse)
{
    const std::string job = writeJob("data");
    {
        FakeRawSink refused;
        const int port = refused.port();
        refused.refuse();
        EXPECT_FALSE(sender.send("127.0.0.1", port, job, 1));
    }
    FakeRawSink sink;
    EXPECT_FALSE(sender.send("127.0.0.1", sink.port(), (home / "missing.pcl").string(), 1));
    EXPECT_FALSE(sender.send("printer.example", sink.port(), job, 1));
    EXPECT_FALSE(sender.send("127.0.0.1", 0, job, 1));
    EXPECT_TRUE(pauses.empty());
}

TEST_F(RawSenderTest, StalledPrinterEndsTheSendAtTheWaitLimit)
{
    FakeRawSink sink("127.0.0.1", 0, false);
    sink.setMode(FakeRawSink::Mode::Stall);
    sender.setWaitLimit(milliseconds(300));
    // Far more than the socket buffers hold.
    const auto start = steady_clock::now();
    EXPECT_FALSE(sender.send("127.0.0.1", sink.port(), writeJob(std::string(64u << 20, 'x')), 1));
    EXPECT_LT(steady_clock::now() - start, seconds(30));
    EXPECT_TRUE(pauses.empty());
}

TEST_F(RawSenderTest, ResetMidJobIsAFailure)
{
    FakeRawSink sink("127.0.0.1", 0, false);
    sink.setMode(FakeRawSink::Mode::ResetAfter, 100000);
    EXPECT_FALSE(sender.send("127.0.0.1", sink.port(), writeJob(std::string(64u << 20, 'x')), 1));
    EXPECT_TRUE(pauses.empty());
}

}  // namespace
