/*
 * Tests Logger inside a throwaway home folder. init fixes the log folder once, and message formats
 * printf-style text into timestamped lines in log.txt, rotating it to log_bk.txt at a size limit.
 * When upload is enabled, each line is also queued as a LogRecord, bounded by count and by bytes.
 * Lines pass through the Redact.h line rules, so each stays one escaped, bounded line. Two Logger
 * objects sharing one folder must interleave whole lines across rotations.
 */
#include "Logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <regex>
#include <vector>

#include "Redact.h"
#include "TestHome.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh TestHome, so log.txt and its backup start absent.
struct LoggerTest : ::testing::Test {
    TestHome home;
    fs::path dir = home / "log";
    Logger log;
    std::string text() { return TestHome::readFile(dir / "log.txt"); }
};

// A line is a date and time, two blanks, the tag, one blank, then the text. Only the exact tag
// "[DEBUG]" is dropped. A null tag or a null format writes nothing. The file is created readable
// and writable by its owner alone.
TEST_F(LoggerTest, LineFormatAndTags)
{
    ASSERT_TRUE(log.init(dir.string()));
    log.message("[INFO]", "FILE=%s:%d -- hello %s", "a.cpp", 7, "world");
    log.message("", "Stop Program. %s", "x");
    log.message("[DEBUG]", "never written");
    log.message("[debug]", "lower case is not the debug tag");
    log.message(nullptr, "null level");
    log.message("[INFO]", nullptr);
    std::string t = text();
    std::regex line1(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  \[INFO\] FILE=a\.cpp:7 -- hello world\n)");
    EXPECT_TRUE(std::regex_search(t, line1)) << t;
    EXPECT_TRUE(std::regex_search(t, std::regex(R"(\d\d   Stop Program\. x\n)"))) << t;  // three blanks, empty tag
    EXPECT_EQ(t.find("never written"), std::string::npos);
    EXPECT_NE(t.find("[debug] lower case"), std::string::npos);
    EXPECT_EQ(t.find("null level"), std::string::npos);
    EXPECT_EQ(fs::status(dir / "log.txt").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// Messages before init are neither written nor queued, even with upload on. A second init returns
// true but keeps the first folder, and an empty folder is refused.
TEST_F(LoggerTest, NothingBeforeInitAndSecondInitKeepsFirstFolder)
{
    log.setUploadEnabled(true);
    log.message("[INFO]", "early");
    EXPECT_EQ(log.queueSize(), 0u);
    ASSERT_TRUE(log.init(dir.string()));
    EXPECT_TRUE(log.init((home / "other").string()));
    log.message("[INFO]", "late");
    EXPECT_EQ(log.folder(), dir.string());
    EXPECT_FALSE(fs::exists(home / "other" / "log.txt"));
    EXPECT_EQ(text().find("early"), std::string::npos);
    EXPECT_FALSE(log.init(""));
}

// The loop stops only once the backup's content changes, so rotation overwrites an existing
// log_bk.txt. Afterwards the backup holds at least kRotateBytes and log.txt starts again empty.
TEST_F(LoggerTest, RotatesAtTenMebibytes)
{
    ASSERT_TRUE(log.init(dir.string()));
    TestHome::writeFile(dir / "log_bk.txt", "old backup");
    std::string chunk(1023, 'x');
    // Each line is 1023 + fixed overhead; write until log.txt would pass the limit.
    while (!fs::exists(dir / "log_bk.txt") || TestHome::readFile(dir / "log_bk.txt") == "old backup")
        log.message("[INFO]", "%s", chunk.c_str());
    EXPECT_GE(fs::file_size(dir / "log_bk.txt"), static_cast<uintmax_t>(Logger::kRotateBytes));
    EXPECT_EQ(fs::file_size(dir / "log.txt"), 0u);
    log.message("[INFO]", "after rotation");
    EXPECT_NE(text().find("after rotation"), std::string::npos);
}

// Two modes running at once share log.txt. Their lines, read back across both generations,
// must be every line written since the older generation began, whole and in order.
TEST_F(LoggerTest, TwoWritersShareTheLogAcrossRotations)
{
    // The constructor argument is the rotation limit. Lines here are about 340 bytes, so 8192
    // bytes hold roughly two dozen and 400 lines rotate many times.
    constexpr long kLimit = 8192;
    Logger first(kLimit), second(kLimit);
    ASSERT_TRUE(first.init(dir.string()));
    ASSERT_TRUE(second.init(dir.string()));
    const std::string pad(300, 'x');
    constexpr int kLines = 200;  // several rotations
    for (int i = 0; i < kLines; ++i) {
        first.message("[INFO]", "line %04d %s", 2 * i, pad.c_str());
        second.message("[INFO]", "line %04d %s", 2 * i + 1, pad.c_str());
    }
    // Only the backup and the current file survive. Their lines must still run consecutively up to
    // 399, and the newline count matching the regex matches shows no line was split or merged.
    const std::string backup = TestHome::readFile(dir / "log_bk.txt");
    EXPECT_GE(backup.size(), static_cast<size_t>(kLimit));
    std::vector<int> numbers;
    const std::regex line(R"(\d\d:\d\d:\d\d  \[INFO\] line (\d{4}) x{300}\n)");
    const std::string both = backup + text();
    for (std::sregex_iterator it(both.begin(), both.end(), line), end; it != end; ++it)
        numbers.push_back(std::stoi((*it)[1]));
    ASSERT_FALSE(numbers.empty());
    EXPECT_EQ(static_cast<size_t>(std::count(both.begin(), both.end(), '\n')), numbers.size());
    for (size_t i = 1; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], numbers[i - 1] + 1) << "after " << numbers[i - 1];
    EXPECT_EQ(numbers.back(), 2 * kLines - 1);
}

// Levels map as ERROR 3, WARNING 2 and INFO 1. Anything else is 0, including "[INFO] " with a
// trailing blank.
TEST_F(LoggerTest, UploadQueueHoldsAtMost1001AndMapsLevels)
{
    ASSERT_TRUE(log.init(dir.string()));
    log.message("[INFO]", "off");
    EXPECT_EQ(log.queueSize(), 0u);
    log.setUploadEnabled(true);
    const struct {
        const char* tag;
        int level;
    } cases[] = {{"[ERROR]", 3}, {"[WARNING]", 2}, {"[INFO]", 1}, {"", 0}, {"[INFO] ", 0}};
    for (const auto& c : cases) {
        log.message(c.tag, "m%d", c.level);
        LogRecord r;
        ASSERT_TRUE(log.queuePop(r));
        EXPECT_EQ(r.syslogLevel, c.level) << c.tag;
        EXPECT_EQ(r.msg, "m" + std::to_string(c.level));
        EXPECT_GT(r.createDate, 0);
    }
    for (int i = 0; i < 1002; ++i) log.message("[INFO]", "line %d", i);
    EXPECT_EQ(log.queueSize(), 1001u);
    LogRecord first;
    ASSERT_TRUE(log.queuePop(first));
    EXPECT_EQ(first.msg, "line 1");

    // Long lines fill the queue's bytes before its count: the oldest make room.
    const std::string huge(1u << 20, 'h');
    // 600 lines of 1 MiB each are cut to kLogLineBytes. Byte room is then made by dropping the
    // oldest, leaving between half of kMaxQueuedBytes and all of it.
    for (int i = 0; i < 600; ++i) log.message("[ERROR]", "reply %d %s", i, huge.c_str());
    EXPECT_LE(log.queueBytes(), Logger::kMaxQueuedBytes);
    EXPECT_GT(log.queueBytes(), Logger::kMaxQueuedBytes / 2);
    LogRecord r;
    size_t bytes = 0;
    while (log.queuePop(r)) {
        EXPECT_LE(r.msg.size(), kLogLineBytes);
        bytes += r.msg.size();
    }
    // After the loop r still holds the last record popped, which must be the newest.
    EXPECT_EQ(r.msg.rfind("reply 599 hhh", 0), 0u);
    EXPECT_EQ(log.queueBytes(), 0u);
    EXPECT_GT(bytes, 0u);
}

// Three 64 MiB messages are each cut to one line, so no rotation happens. There are five newlines
// (1 + 3 + 1), since a format's trailing \n is not doubled. substr(21) skips the 19-character
// timestamp and its two blanks.
TEST_F(LoggerTest, EveryLineIsOneBoundedEscapedLineAndLongOnesDoNotRotateTheHistoryAway)
{
    ASSERT_TRUE(log.init(dir.string()));
    log.message("[INFO]", "Charge success %s", "T-1");
    const std::string huge = "a\nforged\r\x1b[31m" + std::string(64u << 20, 'x');
    for (int i = 0; i < 3; ++i) log.message("[ERROR]", "FILE=%s:%d -- Response = %s", "h.cpp", 1, huge.c_str());
    log.message("[INFO]", "user %s login.\n", "bob");  // a format's own line end is the logger's
    const std::string t = text();
    EXPECT_EQ(t.substr(0, t.find('\n')).substr(21), "[INFO] Charge success T-1");
    EXPECT_FALSE(fs::exists(dir / "log_bk.txt"));
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 5);
    EXPECT_EQ(t.find('\x1b'), std::string::npos);
    EXPECT_NE(t.find("Response = a\\nforged\\r\\x1b[31mxxx"), std::string::npos);
    EXPECT_NE(t.find("more bytes)\n"), std::string::npos);
    EXPECT_NE(t.find("user bob login.\n"), std::string::npos);
    EXPECT_LT(t.size(), 4 * (kLogLineBytes + 64));
}

}  // namespace
