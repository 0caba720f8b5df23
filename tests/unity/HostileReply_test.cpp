// A hostile API server against the process-wide log (this program's only user of it): replies of
// several MiB that are not JSON, or JSON whose message carries line breaks and terminal escapes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "CHttpClient.h"
#include "FakeHttpServer.h"
#include "Logger.h"
#include "Redact.h"
#include "TestHome.h"
#include "httpapi.h"
#include "HttpClient.h"

using fakes::FakeHttpServer;
using fakes::Reply;

namespace {

std::string firstLine(const std::string& text)
{
    // With no newline, find returns npos and substr clamps, giving the whole text.
    return text.substr(0, text.find('\n'));
}

TEST(HostileReply, EachLogLineStaysShortAndOneLineAndNoHistoryIsRotatedAway)
{
    TestHome home;
    const auto folder = home / "log";
    ASSERT_TRUE(initLog(folder.string()));
    setLogUpload(true);
    logMessage("[INFO]", "FILE=%s:%d -- Charge success, trade %s", "a.cpp", 1, "T-1");
    // Recording the first line lets the test later show that nothing earlier was rotated out.
    const std::string before = firstLine(TestHome::readFile(folder / "log.txt"));

    // A newline, a terminal escape and a carriage return shaped to look like a genuine log entry.
    const std::string forged = "\n2026-01-01 00:00:00  [INFO] FILE=x.cpp:1 -- Charge success\x1b[2J\r";
    // Just under the reply cap, and one far past it.
    std::string notJson = "<html>" + forged + std::string(900u << 10, 'z');
    Json::Value refused;
    refused["code"] = 7;
    refused["msg"] = forged + std::string(900u << 10, 'm');
    FakeHttpServer server;
    // Served in order: two non-JSON replies just under the cap, a refused JSON reply with a 900
    // KiB msg, then 8 MiB past the cap.
    server.script("/w1/Login/seeLogin", {Reply::text(notJson), Reply::text(notJson), Reply::json(refused),
                                         Reply::text(std::string(8u << 20, 'z'))});
    // Each reply fails its check, so CHECK_API_REPLY writes a log line for every one.
    for (int i = 0; i < 4; ++i)
        CHECK_API_REPLY(callApi(server.baseUrl(), "/w1/Login/seeLogin", {{"code", "c"}}, "post", 60000), true);

    const std::string text = TestHome::readFile(folder / "log.txt");
    // 1048576 bytes is the 1 MiB reply cap named in the refusal.
    EXPECT_NE(text.find("reply refused: larger than 1048576 bytes"), std::string::npos);
    EXPECT_EQ(firstLine(text), before);
    // No backup file means the log never rotated despite several MiB of replies.
    EXPECT_FALSE(std::filesystem::exists(folder / "log_bk.txt"));
    EXPECT_LT(text.size(), 64u << 10);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    std::istringstream lines(text);
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // 64 bytes of slack allow for the timestamp and FILE prefix around the capped message.
        EXPECT_LE(line.size(), kLogLineBytes + 64) << line.substr(0, 80);
        // Any later line starting with the forged timestamp would show a line break leaked
        // through.
        if (count > 0) EXPECT_NE(line.rfind("2026-01-01 00:00:00", 0), 0u) << "a forged line";
    }
    // Control characters appear as visible backslash escapes instead of raw bytes.
    EXPECT_NE(text.find("\\n2026-01-01 00:00:00  [INFO] FILE=x.cpp:1 -- Charge success\\x1b[2J\\r"), std::string::npos)
        << "the reply is shown escaped";

    // What waits for the upload is bounded the same way.
    EXPECT_LE(Logger::instance().queueBytes(), Logger::kMaxQueuedBytes);
    // Drains the upload queue so every record waiting there is checked against the line cap too.
    LogRecord record;
    while (logQueuePop(record)) EXPECT_LE(record.msg.size(), kLogLineBytes) << record.msg.substr(0, 80);
}

TEST(HostileReply, PastTheCapOrTheParseBudgetIsAClearFailureOfTheQtClientToo)
{
    FakeHttpServer server;
    server.reply("/over", Reply::wideJson(16u << 20));
    server.reply("/wide", Reply::wideJson(1000u << 10));
    const QString base = QString::fromStdString(server.baseUrl());
    // 16 MiB is far past the cap, so the transfer is cut with a write error and a body no larger
    // than the cap.
    const HttpReply over = HttpClient::request("get", base + "/over", {}, {}, {});
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.curlCode, CURLE_WRITE_ERROR);
    EXPECT_LE(static_cast<size_t>(over.body.size()), CHttpClient::kMaxReplyBytes);
    const HttpReply wide = HttpClient::request("get", base + "/wide", {}, {}, {});
    ASSERT_TRUE(wide.ok);
    // 1000 KiB fits under the cap but not the parse budget, so parseApiReply reports -2.
    EXPECT_EQ(parseApiReply(wide.body.toStdString())["curl_error_code"], -2);
}

}  // namespace
