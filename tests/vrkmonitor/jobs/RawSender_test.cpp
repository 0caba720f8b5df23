#include "jobs/RawSender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FakeRawSink.h"
#include "TestHome.h"

namespace {

using namespace std::chrono;
using fakes::FakeRawSink;

constexpr size_t kMiB = size_t{1} << 20;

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
    RawSender sender;
    TestHome home;
};

TEST_F(RawSenderTest, SendsEveryPassOverOneConnectionAndEndsWhenThePrinterCloses)
{
    FakeRawSink sink;
    // Not a multiple of the chunk size, so the last chunk of each pass is short.
    const std::string content = pattern(RawSender::kChunkBytes * 2 + 12345);
    ASSERT_TRUE(sender.send("127.0.0.1", sink.port(), writeJob(content), 3));
    // The printer had closed its side before the send counted as done.
    ASSERT_TRUE(sink.waitClosed(1, 0));
    EXPECT_EQ(sink.connections(), std::vector<std::string>{content + content + content});
}

TEST_F(RawSenderTest, ZeroPassesConnectsButSendsNothing)
{
    FakeRawSink sink;
    ASSERT_TRUE(sender.send("127.0.0.1", sink.port(), writeJob("data"), 0));
    ASSERT_TRUE(sink.waitClosed(1));
    EXPECT_EQ(sink.connections(), std::vector<std::string>{""});
}

// A printer that talks back more than the socket buffers hold, before it reads: the sender
// reads and discards it while it sends, or both sides would wait on each other.
TEST_F(RawSenderTest, WhatThePrinterSendsBackIsReadAndDiscarded)
{
    FakeRawSink sink("127.0.0.1", 0, false);
    sink.setGreeting(std::string(16 * kMiB, 's'));
    RawSender::Limits limits;
    limits.idle = seconds(60);  // far beyond a loaded machine's pauses; a deadlock still ends
    sender.setLimits(limits);
    const std::string content = pattern(8 * kMiB);
    ASSERT_TRUE(sender.send("127.0.0.1", sink.port(), writeJob(content), 1));
    EXPECT_EQ(sink.totalBytes(), content.size());
}

TEST_F(RawSenderTest, DeadlineGrowsWithTheBytesSent)
{
    RawSender::Limits limits;
    limits.base = seconds(300);
    limits.perMiB = seconds(10);
    const std::vector<std::pair<uint64_t, milliseconds>> cases = {
        {0, seconds(300)},
        {1, seconds(310)},
        {kMiB, seconds(310)},
        {kMiB + 1, seconds(320)},
        {1024 * kMiB, seconds(300 + 10240)},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(RawSender::deadline(bytes, limits), expected) << bytes;
    limits.perMiB = milliseconds(1'000'000'000'000);
    EXPECT_EQ(RawSender::deadline(~uint64_t{0}, limits), milliseconds::max());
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
}

struct UntakenCase {
    const char* name;
    FakeRawSink::Mode mode;
    uint64_t modeArg;
    size_t jobBytes;
};

// A port that does not take the whole job and close is never a job sent: one that never reads
// (the kernel still takes a small job into its buffers), one that reads a byte now and then
// (only the deadline of the whole send ends it), one that hangs up at once or resets midway.
TEST_F(RawSenderTest, APrinterThatDoesNotTakeTheWholeJobFailsTheSend)
{
    const size_t small = 64 * 1024, large = 64 * kMiB;  // within and far beyond the socket buffers
    const std::vector<UntakenCase> cases = {
        {"never reads, small job", FakeRawSink::Mode::Stall, 0, small},
        {"never reads, large job", FakeRawSink::Mode::Stall, 0, large},
        {"a byte at a time, small job", FakeRawSink::Mode::Trickle, 20, small},
        {"a byte at a time, large job", FakeRawSink::Mode::Trickle, 20, large},
        {"closes at once, small job", FakeRawSink::Mode::CloseAtOnce, 0, small},
        {"closes at once, large job", FakeRawSink::Mode::CloseAtOnce, 0, large},
        {"resets midway", FakeRawSink::Mode::ResetAfter, 100000, large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawSender::Limits limits;
        // The slow reader shows signs of life: only the deadline stops it.
        limits.idle = c.mode == FakeRawSink::Mode::Trickle ? hours(1) : milliseconds(300);
        limits.base = milliseconds(800);
        limits.perMiB = milliseconds(0);
        sender.setLimits(limits);
        FakeRawSink sink("127.0.0.1", 0, false);
        sink.setMode(c.mode, c.modeArg);
        EXPECT_FALSE(sender.send("127.0.0.1", sink.port(), writeJob(std::string(c.jobBytes, 'x')), 1));
        // The kernel takes the connection before the fake's accept does: a loaded machine accepts late.
        EXPECT_TRUE(sink.waitAccepted(1));
        EXPECT_EQ(sink.connectionCount(), 1);
        EXPECT_LT(sink.totalBytes(), c.jobBytes);
    }
}

TEST_F(RawSenderTest, AStopRequestEndsAStalledSend)
{
    std::atomic<bool> stop{false};
    RawSender stoppable([&] { return stop.load(); });
    FakeRawSink sink("127.0.0.1", 0, false);
    sink.setMode(FakeRawSink::Mode::Stall);
    std::thread stopper([&] {
        while (sink.connectionCount() == 0) std::this_thread::sleep_for(milliseconds(5));
        stop = true;
    });
    EXPECT_FALSE(stoppable.send("127.0.0.1", sink.port(), writeJob("data"), 1));
    stopper.join();
}

}  // namespace
