/*
 * Tests JobFolder against a FakeRawSink. prepare makes an owner-only folder. A connection that
 * sends no bytes writes nothing. Bytes on a still-open connection are not written. Once the
 * connection closes, exactly one owner read/write file holds the exact bytes, and one line reports
 * the byte count. A later job gets a file of its own, and prepare fails with the path in its error
 * when that path is a file.
 */
#include "JobFolder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "FakeRawSink.h"
#include "TestHome.h"

namespace fs = std::filesystem;

namespace {

// A failed connect is only reported through EXPECT, and the socket is returned anyway.
int connectTo(const fakes::FakeRawSink& sink)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(sink.port()));
    ::inet_pton(AF_INET, sink.address().c_str(), &sa.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    return fd;
}

std::vector<fs::path> files(const fs::path& dir)
{
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
}

// Collects until a line comes (or a minute passes).
std::vector<std::string> collectSoon(JobFolder& folder, fakes::FakeRawSink& sink)
{
    // 6000 tries × 10 ms is about a minute.
    for (int i = 0; i < 6000; ++i) {
        auto lines = folder.collect(sink);
        if (!lines.empty()) return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

TEST(JobFolder, WritesEachEndedJobOnceAndSkipsProbes)
{
    TestHome home;
    fakes::FakeRawSink sink;
    ASSERT_TRUE(sink.ok());
    JobFolder folder(home / "jobs" / "sub");
    std::string error;
    ASSERT_TRUE(folder.prepare(error)) << error;
    EXPECT_EQ(fs::status(folder.dir()).permissions() & fs::perms::all, fs::perms::owner_all);

    ::close(connectTo(sink));  // a reachability probe: no bytes
    const int job = connectTo(sink);
    // The explicit length keeps the embedded NUL: ESC plus "%-12345X" is 9 bytes, "@PJL" makes 13,
    // CRLF 15, NUL 16, and "binary" 22, which the "22 bytes" check below relies on.
    const std::string bytes("\x1b%-12345X@PJL\r\n\0binary", 22);
    ASSERT_EQ(::send(job, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(sink.waitClosed(1));
    // Still open: half a job is never written.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // collect returns nothing for a job whose connection is still open.
    EXPECT_TRUE(folder.collect(sink).empty());
    EXPECT_TRUE(files(folder.dir()).empty());

    ::close(job);
    const auto lines = collectSoon(folder, sink);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("22 bytes"), std::string::npos) << lines[0];
    const auto written = files(folder.dir());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(TestHome::readFile(written[0]), bytes);
    EXPECT_EQ(fs::status(written[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A finished job is reported once. A second collect returns nothing new.
    EXPECT_TRUE(folder.collect(sink).empty());

    // The next job gets a file of its own.
    const int second = connectTo(sink);
    ASSERT_EQ(::send(second, "two", 3, 0), 3);
    ::close(second);
    ASSERT_EQ(collectSoon(folder, sink).size(), 1u);
    // The second job adds a file rather than overwriting the first.
    EXPECT_EQ(files(folder.dir()).size(), 2u);
}

TEST(JobFolder, PrepareFailsOnAFile)
{
    TestHome home;
    TestHome::writeFile(home / "taken", "x");
    JobFolder folder(home / "taken");
    std::string error;
    EXPECT_FALSE(folder.prepare(error));
    // The error names the path that is taken.
    EXPECT_NE(error.find("taken"), std::string::npos) << error;
}

}  // namespace
