/*
 * Drives QvrWS, the websocket push channel, against FakePushServer. The tests cover the MD5-signed
 * login and the escaped message templates; how pdf_convert pushes are read; reconnecting with
 * doubling backoff after drops, refusals and stalled handshakes; and the stop that a refused login
 * causes. Other tests check limits on oversized messages, ping floods and endless upgrade replies,
 * and that only a few received pushes reach the log. The fixture clears the process-wide refusal
 * flag before each test and deletes left-over message boxes after it. Each channel counts
 * logged_in signals and records every pdf_convert as an (id, status) pair. ReconnectBackoff timing
 * and Settings::from_config are tested on their own.
 */
#include "QvrWS.h"

#include <QCryptographicHash>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <memory>

#include "Config.h"
#include "FakePushServer.h"
#include "QtTestSupport.h"
#include "ReconnectBackoff.h"
#include "TestHome.h"
#include "platform/JsonFields.h"

using fakes::FakePushServer;
using namespace std::chrono_literals;

namespace {

// The same key is given to the fake server and to each channel. The first test checks that it goes
// into the sign but never onto the wire.
const char* const kKey = "push-key-for-tests";

class PushChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        // The flag is static and shared by every channel in the process, and once set it stops
        // later channels too. Without this reset, one refusal test would stop the channels of
        // every test after it.
        QvrWS::s_login_refused = false;
    }
    void TearDown() override
    {
        // The refusal box is a parentless top-level widget. Deleting it here keeps it out of the
        // widget scans in later tests.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w)) delete w;
    }
    // Builds a channel with short timers: with the default 20 ms base, the backoff cap is 160 ms;
    // with 40 ms, it is 320 ms, the cap assumed by the backoff test.
    std::unique_ptr<QvrWS> channel(const QString& user = QStringLiteral("7"), int backoffMs = 20)
    {
        QvrWS::Settings s;
        s.url = QString::fromStdString(server->url());
        s.sign_key = QString::fromLatin1(kKey);
        s.backoff_base_ms = backoffMs;
        s.backoff_max_ms = backoffMs * 8;
        s.ping_ms = 50;
        auto ws = std::make_unique<QvrWS>(user, s, nullptr);
        QObject::connect(ws.get(), &QvrWS::logged_in, [this] { ++loginsSeen; });
        QObject::connect(ws.get(), &QvrWS::pdf_convert,
                         [this](const QString& id, int status) { pushes.emplace_back(id, status); });
        return ws;
    }
    // Lets the event loop run for a while, for checks that something does not happen.
    static void idle(int ms)
    {
        pumpUntil([] { return false; }, ms);
    }
    // Held by pointer so a test can destroy the server and later recreate it, on the same port or
    // with different behaviour.
    std::unique_ptr<FakePushServer> server = std::make_unique<FakePushServer>(kKey);
    int loginsSeen = 0;
    std::vector<std::pair<QString, int>> pushes;
};

TEST_F(PushChannel, LogsInWithTheSignComputedOverTheKeyedText)
{
    auto ws = channel();
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen == 1; }));
    const auto logins = server->logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].valid);
    EXPECT_EQ(logins[0].clientId, "sim-client-1");
    EXPECT_EQ(ws->m_client_id, QStringLiteral("sim-client-1"));
    // The sign is the hex MD5 of this exact text: the login JSON with the key appended as a "key"
    // member. Any change in field order or spacing would change the hash.
    const QByteArray keyed =
        R"({"type":"login","client_id":"sim-client-1","user_id":"7","only":"winpc","key":"push-key-for-tests"})";
    EXPECT_EQ(logins[0].sign, QCryptographicHash::hash(keyed, QCryptographicHash::Md5).toHex().toStdString());
    // Not one message the server received may contain the key itself.
    for (const std::string& m : server->messages()) EXPECT_EQ(m.find(kKey), std::string::npos) << m;

    // Pings go out on the timer, with the client id the server gave.
    ASSERT_TRUE(pumpUntil([&] {
        int pings = 0;
        // Two pings carrying the given client id show that the timer repeats and uses the id from
        // the server's reply.
        for (const auto& m : server->messages()) pings += m.find(R"("client_id":"sim-client-1","time":)") != std::string::npos;
        return pings >= 2;
    }));
}

TEST_F(PushChannel, ValuesInTheTemplatesAreEscaped)
{
    // A quote, a backslash, a newline and a non-ASCII character: each must come out as valid JSON
    // and read back unchanged.
    const QString odd = QStringLiteral("a\"b\\c\n张");
    const QString message = QvrWS::login_message(QStringLiteral("c\"1"), odd, QStringLiteral("k"));
    Json::Value parsed;
    ASSERT_TRUE(jsonfields::parseObject(message.toStdString(), parsed)) << message.toStdString();
    EXPECT_EQ(jsonfields::text(parsed, "user_id"), odd.toStdString());
    EXPECT_EQ(jsonfields::text(parsed, "client_id"), "c\"1");
    // Although login_message is given a key, the message it builds has no "key" member.
    EXPECT_FALSE(parsed.isMember("key"));
    ASSERT_TRUE(jsonfields::parseObject(QvrWS::ping_message(QStringLiteral("x\"y"), 12).toStdString(), parsed));
    EXPECT_EQ(parsed["time"].asInt(), 12);

    // The server checks the sign over the same escaped text.
    auto ws = channel(odd);
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen == 1; }));
    EXPECT_TRUE(server->logins().at(0).valid);
    EXPECT_EQ(server->logins().at(0).userId, odd.toStdString());
}

TEST_F(PushChannel, ConversionMessagesSwapTheStatusAndReadTextOrNumber)
{
    auto ws = channel();
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen == 1; }));
    const char* const messages[] = {
        R"({"type":"pdf_convert","data":{"user_document_id":"11","status":"5"}})",
        R"({"type":"pdf_convert","data":{"user_document_id":"12","status":"4"}})",
        R"({"type":"pdf_convert","data":{"user_document_id":13,"status":5}})",
        R"({"type":"pdf_convert","data":{"status":"5"}})",
        R"({"type":"pdf_convert","data":{"user_document_id":"14","status":"3"}})",
        R"({"type":"pdf_convert","data":{"user_document_id":"15"}})",
        R"({"type":"pdf_convert","user_document_id":"16","status":"5"})",
        R"({"type":"pdf_convert","data":{"user_document_id":"17","status":"5.5"}})",
        R"({"type":"document_assign","data":{"user_document_id":"18","status":"5"}})",
        R"({"type":5,"data":{"user_document_id":"19","status":"5"}})",
        R"(not json "pong")",
        R"([1,2])",
    };
    for (const char* m : messages) server->sendRaw(m);
    // The "end" push is the last one sent, so waiting for it covers every earlier message.
    server->pushConvert("end", "4");
    ASSERT_TRUE(pumpUntil([&] { return !pushes.empty() && pushes.back().first == QLatin1String("end"); }));
    // Status "5" becomes 4 and "4" becomes 5, whether given as text or as a number. A missing id
    // gives an empty id. Status 3, a missing status, fields outside "data", "5.5", another type, a
    // non-string type, non-JSON and an array are all dropped.
    const std::vector<std::pair<QString, int>> expected = {
        {"11", 4}, {"12", 5}, {"13", 4}, {"", 4}, {"end", 5},
    };
    EXPECT_EQ(pushes, expected);
}

TEST_F(PushChannel, ReconnectsAfterADropAndLogsInAgain)
{
    auto ws = channel();
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen == 1; }));
    server->dropAll();
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen == 2; }));
    // The server numbers its clients, so the second login carries the second id. pushConvert
    // returns how many connections took the push.
    EXPECT_EQ(ws->m_client_id, QStringLiteral("sim-client-2"));
    EXPECT_EQ(server->pushConvert("21", "5"), 1u);
    ASSERT_TRUE(pumpUntil([&] { return pushes.size() == 1; }));
}

TEST_F(PushChannel, ComesBackWhenTheServerWasAwayAndConnectionsWereRefused)
{
    auto ws = channel();
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen == 1; }));
    const int port = server->port();
    // While no server listens on the port, each reconnect attempt fails at connect. The new server
    // takes the same port, so the next attempt logs in.
    server.reset();  // the connect attempts meanwhile are refused outright
    idle(300);
    EXPECT_FALSE(ws->m_connected);
    server = std::make_unique<FakePushServer>(kKey, port);
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen == 2; }));
}

TEST_F(PushChannel, GivesUpAHandshakeThatNeverEndsAndTriesAgain)
{
    // Takes every connection and never answers the upgrade.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    int accepted = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection()) {
            // Parenting keeps each accepted socket open, unread, until the silent server goes
            // away.
            s->setParent(&silent);
            ++accepted;
        }
    });
    QvrWS::Settings s;
    s.url = QStringLiteral("ws://127.0.0.1:%1/wss").arg(silent.serverPort());
    s.sign_key = QString::fromLatin1(kKey);
    s.backoff_base_ms = 20;
    s.backoff_max_ms = 40;
    s.handshake_ms = 150;
    QvrWS ws(QStringLiteral("7"), s, nullptr);
    // Three accepted connections mean that the 150 ms handshake limit ended at least two attempts,
    // and each time the channel tried again.
    ASSERT_TRUE(pumpUntil([&] { return accepted >= 3; }));
    EXPECT_FALSE(ws.m_connected);
}

TEST_F(PushChannel, BacksOffOnAServerThatClosesEveryConnection)
{
    server->rejectConnections(true);
    auto ws = channel(QStringLiteral("7"), 40);
    ASSERT_TRUE(pumpUntil([&] { return server->connections() >= 6; }));
    const auto times = server->connectionTimes();
    // Each wait at least three quarters of base * 2^k, capped at 8 * base.
    int expected = 40;
    for (size_t i = 1; i < 6; ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count();
        EXPECT_GE(gap, expected * 3 / 4) << "attempt " << i;
        // The waits grow 40, 80, 160, 320, 320 ms. Jitter may take up to a quarter off each, so
        // the lower bounds are 30, 60, 120, 240 and 240.
        expected = std::min(expected * 2, 320);
    }
}

TEST_F(PushChannel, ARefusedLoginStopsReconnectingAndTellsTheUserOnce)
{
    server->refuseLogins(true);
    auto ws = channel();
    // A refused login must set m_stop_reconnect and leave the channel closed.
    ASSERT_TRUE(pumpUntil([&] { return ws->m_stop_reconnect && !ws->m_connected; }));
    EXPECT_TRUE(QvrWS::s_login_refused);
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(box->text(), QStringLiteral("您的账号已在其他设备登录"));
    // Plain text, so the words in the box are never read as markup.
    EXPECT_EQ(box->textFormat(), Qt::PlainText) << "the server's words, never markup";
    idle(300);
    // Still one connection after 300 ms: no reconnect followed the refusal.
    EXPECT_EQ(server->connections(), 1u);

    // A second channel of the process stops as well, without a second box.
    delete box;
    auto other = channel(QStringLiteral("8"));
    // The static flag is already set, so this channel stops too, and no new box may appear.
    ASSERT_TRUE(pumpUntil([&] { return other->m_stop_reconnect && !other->m_connected; }));
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
}

TEST_F(PushChannel, ClosingTheChannelStartsNoReconnect)
{
    auto ws = channel();
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen == 1; }));
    ws->close_channel();
    // close_channel must end the server-side connection as well, and no second connection may
    // follow.
    ASSERT_TRUE(server->waitFor([](const FakePushServer& s) { return s.openConnections() == 0; }, 2000ms));
    idle(300);
    EXPECT_EQ(server->connections(), 1u);
    EXPECT_FALSE(ws->m_connected);

    auto gone = channel();
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen == 2; }));
    // Two connections over the whole test: the destroyed channel did not reopen either.
    gone.reset();  // destroying the channel does not reopen it either
    idle(200);
    EXPECT_EQ(server->connections(), 2u);
}

// A static store for log lines, filled by captureLog. Tests install the handler around each step
// and remove it before their ASSERTs, so a failed check does not leave it installed.
std::vector<QString>& capturedLog()
{
    static std::vector<QString> lines;
    return lines;
}

void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    capturedLog().push_back(text);
}

TEST_F(PushChannel, AMessageOverTheLimitIsDroppedUnreadAndTheChannelComesBack)
{
    auto ws = channel();
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen == 1; }));
    capturedLog().clear();
    qInstallMessageHandler(&captureLog);
    // 4 MiB of one push; the sender runs beside the event loop, as the peer would.
    const std::string big = R"({"type":"pdf_convert","data":{"user_document_id":"9","status":"5","pad":")" +
                            std::string(4u << 20, 'x') + "\"}}";
    // The 4 MiB write could block until the channel reads. Sending from a thread lets pumpUntil
    // keep reading while the sender waits; join comes only after the pump.
    std::thread sender([&] { server->sendRaw(big); });
    const bool back = pumpUntil([&] { return loginsSeen == 2; });
    sender.join();
    qInstallMessageHandler(nullptr);
    ASSERT_TRUE(back);
    // The oversized push is never handed on. Instead the connection is dropped and reopened, and a
    // second login follows.
    EXPECT_TRUE(pushes.empty());
    bool noted = false;
    for (const QString& line : capturedLog()) {
        noted = noted || line.contains(QLatin1String("dropped"));
        // Every log line must stay under 2048 characters, so the 4 MiB text is never logged whole.
        EXPECT_LT(line.size(), 2048) << "a log line took the message whole";
    }
    EXPECT_TRUE(noted);

    // Pushes within the limit still arrive on the new connection, a long one logged cut short.
    capturedLog().clear();
    qInstallMessageHandler(&captureLog);
    // A 100,000-byte push is within the limit, so it arrives on the reopened connection.
    server->sendRaw(R"({"type":"pdf_convert","data":{"user_document_id":"10","status":"5","pad":")" +
                    std::string(100000, 'y') + "\"}}");
    const bool arrived = pumpUntil([&] { return pushes.size() == 1; });
    qInstallMessageHandler(nullptr);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(pushes[0].first, QStringLiteral("10"));
    for (const QString& line : capturedLog()) EXPECT_LT(line.size(), 2048);

    // A later plain drop is not taken for another oversized message.
    capturedLog().clear();
    qInstallMessageHandler(&captureLog);
    server->dropAll();
    const bool again = pumpUntil([&] { return loginsSeen == 3; });
    qInstallMessageHandler(nullptr);
    ASSERT_TRUE(again);
    // A plain drop must not produce the "dropped" note meant for oversized messages.
    for (const QString& line : capturedLog()) EXPECT_FALSE(line.contains(QLatin1String("dropped"))) << line.toStdString();
}

// A server that floods the channel with pings; the channel must drop it, owing it little, and
// come back once the server behaves.
TEST_F(PushChannel, APeerThatFloodsWithPingsIsDroppedAndTheChannelComesBack)
{
    using Flood = FakePushServer::PingFlood;
    for (const Flood flood : {Flood::Unread, Flood::WhileReading}) {
        // A fresh server and counters for each flood mode, so the second round starts clean.
        server = std::make_unique<FakePushServer>(kKey);
        loginsSeen = 0;
        capturedLog().clear();
        qInstallMessageHandler(&captureLog);
        server->floodPings(flood);
        auto ws = channel();
        // A second connection means the flooded one was dropped and the channel came back.
        const bool dropped = pumpUntil([&] { return server->connections() >= 2; });
        server->floodPings(Flood::Off);
        // A connection flooded while reading may have logged in before it was dropped, and the
        // answer to a login may still be on its way when the drop comes: the channel is back
        // once a push reaches it.
        server->dropAll();
        const int before = loginsSeen;
        const bool back =
            dropped && pumpUntil([&] { return loginsSeen > before && server->pushConvert("31", "5") == 1; });
        qInstallMessageHandler(nullptr);
        ASSERT_TRUE(dropped) << "flood " << static_cast<int>(flood);
        ASSERT_TRUE(back) << "flood " << static_cast<int>(flood);
        bool noted = false;
        for (const QString& line : capturedLog()) noted = noted || line.contains(QLatin1String("connection dropped"));
        EXPECT_TRUE(noted) << "flood " << static_cast<int>(flood);
        if (flood == Flood::Unread) {
            // Pongs cost three times the pings they answer: what a connection took is what the
            // socket buffers hold plus the cap, never the flood's length.
            EXPECT_LT(server->mostPingBytesTaken(), 24u << 20);
        }
        ASSERT_TRUE(pumpUntil([&] { return !pushes.empty(); }));
        pushes.clear();
    }
}

// A server that sends a long run of pings in one write and reads nothing: every ping is
// answered in the read turns that follow, so what the channel owes must be checked pong by pong.
TEST_F(PushChannel, APingBurstInOneWriteIsDroppedOwingLittle)
{
    struct Case {
        size_t payload;
        size_t burst;
    };
    // Payloads of 0 and 125 bytes, each in a 40 MiB burst. 125 is the largest payload with the
    // short frame header.
    for (const Case c : {Case{0, 40u << 20}, Case{125, 40u << 20}}) {
        server = std::make_unique<FakePushServer>(kKey);
        loginsSeen = 0;
        capturedLog().clear();
        server->burstPings(c.burst, c.payload);
        auto ws = channel();
        // What the socket holds for the peer, seen whenever data reaches it.
        auto* socket = ws->findChild<QTcpSocket*>();
        ASSERT_NE(socket, nullptr);
        qint64 most = 0;
        QObject::connect(socket, &QIODevice::readyRead, [&] { most = std::max(most, socket->bytesToWrite()); });
        QObject::connect(socket, &QIODevice::aboutToClose, [&] { most = std::max(most, socket->bytesToWrite()); });
        qInstallMessageHandler(&captureLog);
        // The first connection and a reopened one: Qt makes its own watch anew on each.
        const bool dropped = pumpUntil([&] { return server->connections() >= 3; }, 60000);
        server->burstPings(0);
        // The answer to a login may still be on its way when the drop comes: the channel is
        // back once a push reaches it.
        server->dropAll();
        const bool back = dropped && pumpUntil([&] { return loginsSeen >= 1 && server->pushConvert("41", "5") == 1; });
        qInstallMessageHandler(nullptr);
        ASSERT_TRUE(dropped) << c.payload;
        ASSERT_TRUE(back) << c.payload;
        // A masked client pong with up to 125 payload bytes has a 2-byte header, a 4-byte mask and
        // the payload. At most one pong may go past kMaxOwedBytes.
        const qint64 largestPong = 2 + 4 + static_cast<qint64>(c.payload);
        EXPECT_LE(most, QvrWS::kMaxOwedBytes + largestPong) << c.payload;
        EXPECT_LE(ws->m_most_owed, QvrWS::kMaxOwedBytes + largestPong) << c.payload;
        // A nonzero high-water mark shows that the owed bytes were really counted.
        EXPECT_GT(ws->m_most_owed, 0) << c.payload;
        int noted = 0;
        for (const QString& line : capturedLog()) noted += line.contains(QLatin1String("connection dropped"));
        // One note for each of the two flooded connections.
        EXPECT_GE(noted, 2) << c.payload;
        ASSERT_TRUE(pumpUntil([&] { return !pushes.empty(); }));
        pushes.clear();
    }
}

TEST_F(PushChannel, AFloodOfPushesReachesTheListButNotTheLogLineByLine)
{
    auto ws = channel();
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen == 1; }));
    capturedLog().clear();
    qInstallMessageHandler(&captureLog);
    constexpr int kPushes = 3000;
    std::thread sender([&] {
        for (int i = 0; i < kPushes; ++i) server->pushConvert(std::to_string(i), "5");
    });
    // Up to 60 s to take in 3000 pushes, all of which must reach the list in full.
    const bool all = pumpUntil([&] { return pushes.size() == kPushes; }, 60000);
    sender.join();
    qInstallMessageHandler(nullptr);
    ASSERT_TRUE(all) << pushes.size();
    int received = 0;
    for (const QString& line : capturedLog()) received += line.contains(QLatin1String("ws recv msg"));
    EXPECT_GT(received, 0);
    // At least one receipt is logged, but no more than 20 lines for 3000 pushes.
    EXPECT_LE(received, 20) << "the first few of a minute, then a count";
}

TEST_F(PushChannel, AnUpgradeReplyThatNeverEndsIsReadOnlyUpToTheBuffer)
{
    server->endlessHandshake(true);
    QvrWS::Settings s;
    s.url = QString::fromStdString(server->url());
    s.sign_key = QString::fromLatin1(kKey);
    s.backoff_base_ms = 20;
    s.backoff_max_ms = 40;
    // Long enough for an unbounded reader to take far more than the sockets hold.
    s.handshake_ms = 2000;
    QvrWS ws(QStringLiteral("7"), s, nullptr);
    QObject::connect(&ws, &QvrWS::logged_in, [this] { ++loginsSeen; });
    // A second connection shows that the first stalled upgrade was given up.
    ASSERT_TRUE(pumpUntil([&] { return server->connections() >= 2; }));
    server->endlessHandshake(false);
    ASSERT_TRUE(pumpUntil([&] { return loginsSeen >= 1; }));
    // 24u << 20 is 24 MiB, a bound on what any one connection read of the endless reply.
    EXPECT_LT(server->mostHandshakeBytesTaken(), 24u << 20);
}

TEST(ReconnectBackoff, DoublesFromBaseToTheCapWithJitterBelow)
{
    // No jitter: each delay doubles from 1000 ms. 32000 would double to 64000, so it is capped at
    // 60000 from then on. reset() goes back to the base.
    ReconnectBackoff none(1000, 60000, [](int) { return 0; });
    std::vector<int> delays;
    for (int i = 0; i < 9; ++i) delays.push_back(none.next_delay());
    EXPECT_EQ(delays, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    none.reset();
    EXPECT_EQ(none.next_delay(), 1000);

    // The largest jitter takes a quarter off: 1000 becomes 750, and the next delay, 2000, becomes
    // 1500.
    ReconnectBackoff most(1000, 60000, [](int n) { return n - 1; });
    EXPECT_EQ(most.next_delay(), 750);
    EXPECT_EQ(most.next_delay(), 1500);
}

TEST(PushSettings, UrlAndKeyComeFromTheConfiguration)
{
    TestHome home;
    struct Case {
        const char* config;
        const char* url;
        const char* key;
    };
    // An explicit ws_url is taken as given. Without one, https_server's scheme becomes wss, and
    // ":443/wss" follows the whole address, path included. For the second address, ws_sign_key_dev
    // is the key taken. With no key configured at all, the key is empty.
    const Case cases[] = {
        {R"({"https_server":"http://127.0.0.1:1","ws_url":"ws://127.0.0.1:2/wss","ws_sign_key":"p","ws_sign_key_dev":"d"})",
         "ws://127.0.0.1:2/wss", "p"},
        {R"({"https_server":"https://api.dev.example.com/v1","ws_sign_key":"p","ws_sign_key_dev":"d"})",
         "wss://api.dev.example.com/v1:443/wss", "d"},
        {R"({"https_server":"https://api.example.com"})", "wss://api.example.com:443/wss", ""},
    };
    for (const Case& c : cases) {
        TestHome::writeFile(home / "config.json", c.config);
        const QvrWS::Settings s = QvrWS::Settings::from_config(Config(QString::fromStdString((home / "config.json").string())));
        EXPECT_EQ(s.url, QString::fromLatin1(c.url)) << c.config;
        EXPECT_EQ(s.sign_key, QString::fromLatin1(c.key)) << c.config;
    }
}

}  // namespace
