#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BoxTestConfig.h"
#include "FakePrintBox.h"
#include "FakeRawSink.h"
#include "HeldFileLock.h"
#include "JobTestSupport.h"
#include "LoggedLines.h"
#include "MThreadQueue.h"
#include "MoneyJournal.h"
#include "MoneyMatter.h"
#include "TestHome.h"
#include "jobs/JobSend.h"
#include "jobs/KeptJobFiles.h"
#include "toolkit.h"

namespace {

using namespace std::chrono;
using fakes::FakePrintBox;
using fakes::FakeRawSink;

const std::string kEnter = "\n@PJL ENTER LANGUAGE=PCLXL\n";
const std::string kCustomA3 = "\xd1\x9a\x0b\x68\x10\xf8\x2f\xc0\x02\xf8\x30";
const std::string kJobBytes = "\x1b%-12345X@PJL JOB NAME=\"doc\"\n@PJL SET QTY=3" + kEnter + "body" + kCustomA3 + "end";

// What arrived on each connection that carried data (the reachability check connects too),
// once `expected` of them have ended.
std::vector<std::string> payloads(FakeRawSink& sink, size_t expected = 1)
{
    std::vector<std::string> out;
    const auto until = steady_clock::now() + seconds(60);
    bool allClosed = false;
    do {
        allClosed = sink.waitClosed(sink.connectionCount(), 50);
        out.clear();
        for (auto& c : sink.connections())
            if (!c.empty()) out.push_back(c);
    } while ((!allClosed || out.size() < expected) && steady_clock::now() < until);
    return out;
}

class JobSendTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(box.ok() && boxSink.ok() && altSink.ok());
        printerSink = std::make_unique<FakeRawSink>("127.0.0.2", boxSink.port());
        ASSERT_TRUE(printerSink->ok());
        Json::Value cfg;
        cfg["box_http_port"] = box.port();
        cfg["raw_port"] = boxSink.port();
        cfg["raw_port_alt"] = altSink.port();
        cfg["discovery_subnet"] = "127.0.0.0/24";
        ASSERT_TRUE(loadBoxConfig(home, cfg));
        box.setPrinterInfo(0, "127.0.0.2");
    }

    void start()
    {
        JobSend::Env env;
        env.sleep = [this](milliseconds d) {
            std::lock_guard lock(m_mutex);
            pauses.push_back(d);
        };
        env.sendLimits = sendLimits;
        env.runMode = [this] { return runMode; };
        env.showWait = [this](const std::u16string&) { record("wait"); };
        env.closeWait = [this] { record("close wait"); };
        env.showError = [this](const std::u16string& caption, const std::u16string& text) {
            std::lock_guard lock(m_mutex);
            errors.push_back(caption + u"|" + text);
        };
        sender = std::make_unique<JobSend>(env);
        sender->m_next = &next;
        ASSERT_TRUE(next.start());
        ASSERT_TRUE(sender->start());
    }

    PrintJobPtr makeJob(const std::string& brand = "HP", const std::string& model = "M1")
    {
        auto job = std::make_shared<_tagPrintJobInfo>();
        job->nJobId = 7;
        job->strPclPath = (home / ("job" + std::to_string(++m_files) + ".pcl")).string();
        TestHome::writeFile(job->strPclPath, kJobBytes);
        job->nCopies = 1;
        job->nBillingPages = 2;
        job->strOrderId = "ORD";
        job->nFailReason = kFailUnknown;
        job->nStatus = kJobPaid;
        job->oPrinterInfo.strIP = "127.0.0.1";
        job->oPrinterInfo.strCode = "DEV1";
        job->oPrinterInfo.strBrand = brand;
        job->oPrinterInfo.strModel = model;
        return job;
    }

    // Sends the jobs through and waits until all reached the next queue.
    void run(const std::vector<PrintJobPtr>& jobs)
    {
        if (!sender) start();
        for (const auto& j : jobs) ASSERT_TRUE(sender->push(j));
        m_done += jobs.size();
        ASSERT_TRUE(next.waitFor(m_done));
    }

    void record(const std::string& what)
    {
        std::lock_guard lock(m_mutex);
        ui.push_back(what);
    }

    TestHome home;
    FakePrintBox box{kTestBoxKey, "127.0.0.1"};
    FakeRawSink boxSink{"127.0.0.1"};
    FakeRawSink altSink{"127.0.0.1"};
    std::unique_ptr<FakeRawSink> printerSink;
    RecordingQueue next;  // stands in for the clean-up queue
    std::unique_ptr<JobSend> sender;
    unsigned runMode = 2;
    // Wide, so a send that goes through never runs out of time on a loaded machine.
    RawSender::Limits sendLimits{seconds(60), seconds(120), seconds(10)};

    std::mutex m_mutex;
    std::vector<milliseconds> pauses;
    std::vector<std::string> ui;
    std::vector<std::u16string> errors;
    int m_files = 0;
    size_t m_done = 0;
};

TEST_F(JobSendTest, PrinterOnItsOwnAddressGetsTheFileWithKeepAliveBetweenOpenAndClose)
{
    // The printer closes once a keep-alive has come, so one surely falls within the transfer.
    printerSink->setBeforeClose([this] { box.waitForCalls("keepalive", 1, seconds(60)); });
    auto job = makeJob();
    job->isProduce = true;
    run({job});

    EXPECT_EQ(payloads(*printerSink), std::vector<std::string>{kJobBytes});
    EXPECT_EQ(boxSink.connectionCount(), 0);
    const auto order = box.order();
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order.front(), "printerinfo");
    EXPECT_EQ(order[1], "portControl open");
    EXPECT_EQ(order.back(), "portControl close");
    for (size_t i = 2; i + 1 < order.size(); ++i) EXPECT_EQ(order[i], "keepalive");
    // One fresh 16-character token for every request of the job, every one signed.
    const auto calls = box.calls();
    const std::string token = calls[0].param("token");
    EXPECT_EQ(token.size(), 16u);
    for (const auto& c : calls) {
        EXPECT_EQ(c.param("token"), token);
        EXPECT_TRUE(c.signOk);
    }
    EXPECT_EQ(calls[1].param("orderid"), "ORD");
    EXPECT_EQ(calls[1].param("pages"), "2");
    EXPECT_EQ(job->oPrinterInfo.strPrinterAddr, "127.0.0.2");
    EXPECT_EQ(job->nStatus.load(), kJobPrinted);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(next.records(), std::vector<PrintJobPtr>{job});
}

// The copy rule leaves one copy in the file, so the copies go as passes over one connection,
// behind the box as to the printer's own address.
TEST_F(JobSendTest, CollatedCopiesGoAsPassesOverOneConnection)
{
    std::string one = kJobBytes;
    one.replace(one.find("QTY=3"), 5, "QTY=1");
    for (const bool behindBox : {true, false}) {
        SCOPED_TRACE(behindBox);
        box.setPrinterInfo(0, behindBox ? JobSend::kBehindBox : "127.0.0.2");
        auto job = makeJob("Brother", "MFC-8530DN");
        job->nCopies = 3;
        job->isCollate = true;
        const int other = (behindBox ? *printerSink : boxSink).connectionCount();
        run({job});
        FakeRawSink& target = behindBox ? boxSink : *printerSink;
        EXPECT_EQ(payloads(target).back(), one + one + one);
        EXPECT_EQ((behindBox ? *printerSink : boxSink).connectionCount(), other);
    }
}

TEST_F(JobSendTest, BrotherHl5585GoesToTheBoxOnTheAlternatePort)
{
    box.setPrinterInfo(0, "");
    run({makeJob("Brother", "HL-5585D")});
    EXPECT_EQ(payloads(altSink), std::vector<std::string>{kJobBytes});
    EXPECT_EQ(boxSink.connectionCount() + printerSink->connectionCount(), 0);
}

TEST_F(JobSendTest, Tid902MakesTheDeviceAKonica)
{
    box.setPrinterInfo(902, "127.0.0.2");
    auto job = makeJob("Ricoh", "MP 2555");
    job->nPaperSize = 2;
    job->oPrinterInfo.strDeviceUser = "u1";
    job->oPrinterInfo.strDevicePassword = "p1";
    run({job});
    const auto sent = payloads(*printerSink).at(0);
    EXPECT_NE(sent.find(kEnter + "@PJL SET KMCOETYPE = 2\n"), std::string::npos);
    EXPECT_NE(sent.find(kCustomA3), std::string::npos);  // no Ricoh rule
    EXPECT_EQ(job->oPrinterInfo.strBrand, "KONICA MIN");
    EXPECT_EQ(job->oPrinterInfo.strModel, "bizhub C458");
}

struct FailureCase {
    const char* name;
    std::function<void(JobSendTest&, _tagPrintJobInfo&)> arrange;
    int reason;
    std::u16string text;
};

TEST_F(JobSendTest, FailuresAreReportedRefundedAndPassedOn)
{
    const std::vector<FailureCase> cases = {
        {"box refuses to open the port", [](JobSendTest& t, _tagPrintJobInfo&) { t.box.setResult("portControl", 1); },
         kFailOpenPort, u"打开打印机端口失败，请确认打印机是否正常，当前电脑是否和打印机处于同一网段"},
        {"printer unreachable", [](JobSendTest& t, _tagPrintJobInfo&) { t.box.setPrinterInfo(0, "127.0.0.3"); },
         kFailNoNetwork, u"网络未连接，请检查"},
        {"box did not say where the printer is",
         [](JobSendTest& t, _tagPrintJobInfo&) { t.box.setRawReply("printerinfo", "not json"); }, kFailNoNetwork,
         u"网络未连接，请检查"},
        {"printer outside the local subnet",
         [](JobSendTest& t, _tagPrintJobInfo&) { t.box.setPrinterInfo(0, "10.9.8.7"); }, kFailNoNetwork,
         u"网络未连接，请检查"},
        {"device password would break the PJL",
         [](JobSendTest&, _tagPrintJobInfo& j) {
             j.oPrinterInfo.strBrand = "KONICA MIN";
             j.oPrinterInfo.strModel = "bizhub C226";
             j.oPrinterInfo.strDeviceUser = "u";
             j.oPrinterInfo.strDevicePassword = "p\"\n@PJL";
         },
         kFailAddUser, u"打印文档预处理失败"},
        {"printer drops the connection",
         [](JobSendTest& t, _tagPrintJobInfo& j) {
             TestHome::writeFile(j.strPclPath, std::string(32u << 20, 'x'));
             t.printerSink->setMode(FakeRawSink::Mode::ResetAfter, 1000);
         },
         kFailUnknown, u"未知错误"},
        // The kernel takes the whole small job into its buffers; the printer never reads it.
        {"printer never reads the job",
         [](JobSendTest& t, _tagPrintJobInfo&) { t.printerSink->setMode(FakeRawSink::Mode::Stall); }, kFailUnknown,
         u"未知错误"},
    };
    // Every case fails, so short limits only make the stalled printer fail sooner.
    sendLimits = {seconds(2), seconds(10), seconds(10)};
    start();
    LoggedLines logged;
    size_t done = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.clear();
        errors.clear();
        box.setResult("portControl", 0);
        box.setRawReply("printerinfo", {});
        box.setPrinterInfo(0, "127.0.0.2");
        printerSink->setMode(FakeRawSink::Mode::Record);
        const int before = printerSink->connectionCount();

        auto job = makeJob();
        job->isProduce = true;
        c.arrange(*this, *job);
        ASSERT_TRUE(sender->push(job));
        ASSERT_TRUE(next.waitFor(++done));

        EXPECT_EQ(job->nFailReason, c.reason);
        EXPECT_EQ(job->nStatus.load(), kJobFailed);
        EXPECT_EQ(errors, std::vector<std::u16string>{u"Qivora - 提示|打印失败，已进行退款处理。\r\n原因：" + c.text});
        EXPECT_EQ(box.order().back(), "portControl close");
        // The log gives a reason too, also where the user is told only "未知错误".
        const std::string report = logged.last("Print failed, do refund payment. Reason = ");
        ASSERT_FALSE(report.empty());
        EXPECT_NE(report.back(), ' ') << report;
        if (c.reason == kFailUnknown)
            EXPECT_NE(report.find("Reason = sending the job to the printer failed"), std::string::npos) << report;
        if (c.reason != kFailUnknown) {
            EXPECT_EQ(printerSink->connectionCount(), before);
        }
    }
}

// The journal says "sending" before the printer can have the first byte, and the entry leaves
// (then "Settled" is logged) only once the printer took the whole job.
TEST_F(JobSendTest, TheJournalSaysSendingBeforeTheFirstByteAndSettlesAfterTheLast)
{
    MoneyJournal journal;
    ASSERT_TRUE(journal.put(monitorEntry("E1", "10086", MoneyJournal::State::PaidNotConfirmed, "ORD")));
    std::atomic<int> stateWhileSending{-1};
    printerSink->setBeforeClose([&] { stateWhileSending = static_cast<int>(MoneyJournal().get("E1")->state); });
    LoggedLines logged;
    auto job = makeJob();
    job->strMoneyEntry = "E1";
    run({job});
    EXPECT_EQ(payloads(*printerSink), std::vector<std::string>{kJobBytes});
    EXPECT_EQ(stateWhileSending, static_cast<int>(MoneyJournal::State::Sending));
    EXPECT_FALSE(journal.get("E1"));
    EXPECT_NE(logged.last("Settled: ").find("order ORD"), std::string::npos);
    EXPECT_TRUE(errors.empty());
}

// A send the journal cannot record does not begin: not a byte goes out, the user is told the
// true reason, and an entry that cannot be removed is logged as an error, never as settled.
TEST_F(JobSendTest, NoByteGoesOutWhenTheJournalCannotRecordTheSend)
{
    MoneyJournal journal;
    ASSERT_TRUE(journal.put(monitorEntry("E2", "10086", MoneyJournal::State::PaidNotConfirmed)));
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        errors.clear();
        LoggedLines logged;
        std::unique_ptr<HeldFileLock> lock;
        if (held) lock = std::make_unique<HeldFileLock>(MoneyJournal::defaultPath() + ".lock");
        auto job = makeJob();
        job->strMoneyEntry = held ? "E2" : "no such entry";
        run({job});
        EXPECT_TRUE(payloads(*printerSink, 0).empty());
        EXPECT_EQ(job->nFailReason, kFailNotRecorded);
        // No money matter could hear it: no refund is claimed, nothing else is said of the money.
        EXPECT_EQ(errors, std::vector<std::u16string>{u"Qivora - 提示|打印失败（订单号：" + utf8ToWide(job->strOrderId) +
                                                      u"）。\r\n原因：无法记录打印状态，未向打印机发送"});
        EXPECT_EQ(box.order().back(), "portControl close");
        // An entry that holds no money to hear it (or none) goes, unless it cannot be removed.
        EXPECT_EQ(logged.any("Settled: "), !held);
        if (held) EXPECT_NE(logged.last("could not be removed").find("E2"), std::string::npos);
    }
    EXPECT_EQ(journal.get("E2")->state, MoneyJournal::State::PaidNotConfirmed);
}

// A charged job's send that fails keeps its charge: not sent, its entry says charged and not
// printed; cut short, it may have printed. Either way the files stay, the next look of this run
// may reopen it, and the box says what its money matter says, never a refund. Printed, entry and
// files go.
TEST_F(JobSendTest, AFailedSendKeepsTheChargeAndTellsTheTruth)
{
    struct Case {
        const char* name;
        std::function<void(JobSendTest&)> arrange;
        std::optional<MoneyMatter::Charge> after;  // nullopt: settled, the entry gone
        const char* says;
    };
    const Case cases[] = {
        {"printed", [](JobSendTest&) {}, std::nullopt, ""},
        {"not sent", [](JobSendTest& t) { t.box.setPrinterInfo(0, "10.9.8.7"); }, MoneyMatter::Charge::Made,
         "尚未打印"},
        {"cut short", [](JobSendTest& t) { t.printerSink->setMode(FakeRawSink::Mode::Stall); },
         MoneyMatter::Charge::Sending, "打印机可能已经打印"},
    };
    sendLimits = {seconds(2), seconds(10), seconds(10)};
    start();
    size_t done = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        box.setPrinterInfo(0, "127.0.0.2");
        printerSink->setMode(FakeRawSink::Mode::Record);
        c.arrange(*this);
        auto job = makeJob();
        // The entry as the job window leaves it: charged from the balance, its send begun.
        MoneyMatter m(MoneyMatter::Kind::Job, MoneyJournal::newId(), MoneyJournal::kVrkMonitor, "10086", "ORD");
        MoneyJournal::Entry left;
        auto take = [&](MoneyMatter::Actions actions) {
            for (const auto& a : actions)
                if (a.what == MoneyMatter::Action::Do::WriteEntry) left = a.entry;
        };
        take(m.submit(1, 300));
        take(m.journalWritten());
        take(m.payingAnswer(PayingAnswer::Outcome::Done));
        take(m.journalWritten());
        ASSERT_EQ(left.state, MoneyJournal::State::Sending);
        ASSERT_TRUE(MoneyJournal().put(left));
        ASSERT_TRUE(KeptJobFiles().keep(left.id, job->strPclPath, ""));
        ASSERT_TRUE(KeptJobFiles::claim(left.id));  // its window holds it
        job->strMoneyEntry = left.id;
        ASSERT_TRUE(sender->push(job));
        ASSERT_TRUE(next.waitFor(++done));

        const auto entry = MoneyJournal().get(left.id);
        EXPECT_EQ(entry.has_value(), c.after.has_value());
        EXPECT_EQ(KeptJobFiles().filesOf(left.id).has_value(), c.after.has_value());
        if (!c.after) {
            EXPECT_TRUE(errors.empty());
            continue;
        }
        ASSERT_TRUE(entry);
        const auto back = MoneyMatter::fromEntry(*entry);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->charge(), *c.after) << back->describe();
        EXPECT_TRUE(KeptJobFiles::claim(left.id)) << "the next look may take it";
        ASSERT_EQ(errors.size(), 1u);
        const std::string told = wideToUtf8(errors[0]);
        EXPECT_NE(told.find(c.says), std::string::npos) << told;
        EXPECT_NE(told.find("ORD"), std::string::npos) << told;
        EXPECT_EQ(told.find("退款"), std::string::npos) << told;
    }
}

// Printed while another code of the job is still open: the entry stays to watch that trade, and
// so do the job's files, which is what makes the running look read the journal at all.
TEST_F(JobSendTest, APrintedJobWithAnotherCodeOpenKeepsItsEntryAndFilesForTheWatch)
{
    using Do = MoneyMatter::Action::Do;
    start();
    auto job = makeJob();
    MoneyMatter m(MoneyMatter::Kind::Job, MoneyJournal::newId(), MoneyJournal::kVrkMonitor, "10086", "ORD");
    MoneyJournal::Entry left;
    int codes = 0;
    std::function<void(MoneyMatter::Actions)> take = [&](MoneyMatter::Actions actions) {
        for (const auto& a : actions) {
            if (a.what == Do::WriteEntry) {
                left = a.entry;
                take(m.journalWritten());
            } else if (a.what == Do::AskTrade) {
                take(m.pollAnswer(a.trade, PayingAnswer::Outcome::Refused));
            } else if (a.what == Do::AskCode) {
                take(m.codeShown(++codes == 1 ? "T1" : "T2", 300, 2, 1'000'000));
            } else if (a.what == Do::SendPaying) {
                take(m.payingAnswer(PayingAnswer::Outcome::Done));
            }
        }
    };
    take(m.submit(2, 300));
    take(m.payWindowClosed());  // T1 not paid yet: it stays open
    take(m.submit(2, 300));
    take(m.pollAnswer("T2", PayingAnswer::Outcome::Done));
    ASSERT_EQ(left.state, MoneyJournal::State::Sending) << m.describe();
    ASSERT_TRUE(MoneyJournal().put(left));
    ASSERT_TRUE(KeptJobFiles().keep(left.id, job->strPclPath, ""));
    ASSERT_TRUE(KeptJobFiles::claim(left.id));
    job->strMoneyEntry = left.id;
    ASSERT_TRUE(sender->push(job));
    ASSERT_TRUE(next.waitFor(1));

    const auto entry = MoneyJournal().get(left.id);
    ASSERT_TRUE(entry);
    const auto back = MoneyMatter::fromEntry(*entry);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->charge(), MoneyMatter::Charge::Printed) << back->describe();
    EXPECT_EQ(back->watched(), std::vector<std::string>{"T1"}) << back->describe();
    EXPECT_TRUE(KeptJobFiles().any()) << "the running look reads the journal only while files are kept";
    EXPECT_TRUE(KeptJobFiles::claim(left.id)) << "the next look may take it";
    EXPECT_TRUE(errors.empty());
}

// A resumed job brings no reason of the charge step: its failure is told as what happened,
// never as "打印成功", and a job file that cannot be opened fails before the box is asked.
TEST_F(JobSendTest, AResumedJobFailsWithItsTrueReason)
{
    sendLimits = {seconds(2), seconds(10), seconds(10)};
    start();
    size_t done = 0;
    for (const bool fileGone : {true, false}) {
        SCOPED_TRACE(fileGone);
        errors.clear();
        box.clear();
        auto job = makeJob();
        job->nFailReason = kFailNone;
        if (fileGone) std::filesystem::remove(job->strPclPath);
        printerSink->setMode(fileGone ? FakeRawSink::Mode::Record : FakeRawSink::Mode::Stall);
        ASSERT_TRUE(sender->push(job));
        ASSERT_TRUE(next.waitFor(++done));
        EXPECT_EQ(job->nFailReason, fileGone ? kFailJobFile : kFailUnknown);
        EXPECT_EQ(errors, std::vector<std::u16string>{u"Qivora - 提示|打印失败，已进行退款处理。\r\n原因：" +
                                                      std::u16string(fileGone ? u"无法打开打印文件" : u"未知错误")});
        EXPECT_EQ(box.calls().empty(), fileGone);
    }
}

// A wide subnet is scanned only in a block around the local address; a printer elsewhere in
// that subnet is still local.
TEST_F(JobSendTest, PrinterAnywhereInTheLocalSubnetIsUsed)
{
    FakeRawSink far("127.0.16.2", boxSink.port());
    ASSERT_TRUE(far.ok());
    Json::Value cfg;
    cfg["box_http_port"] = box.port();
    cfg["raw_port"] = boxSink.port();
    cfg["discovery_subnet"] = "127.0.0.0/8";
    ASSERT_TRUE(loadBoxConfig(home, cfg));
    box.setPrinterInfo(0, "127.0.16.2");
    auto job = makeJob();
    run({job});
    EXPECT_EQ(payloads(far), std::vector<std::string>{kJobBytes});
    EXPECT_TRUE(errors.empty());
}

TEST_F(JobSendTest, QuietJobsFailWithoutAMessage)
{
    box.setResult("portControl", 1);
    auto job = makeJob();
    job->isQuiet = true;
    run({job});
    EXPECT_EQ(job->nFailReason, kFailOpenPort);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(job->nStatus.load(), kJobPaid);  // not a production job: status untouched
}

TEST_F(JobSendTest, NetworkPrintsPassStraightThrough)
{
    auto job = makeJob();
    job->nType = 2;
    run({job});
    EXPECT_TRUE(box.calls().empty());
    EXPECT_EQ(job->nStatus.load(), kJobPaid);
}

TEST_F(JobSendTest, ARecordIsSentOnceButEqualIdsOfOtherRecordsAreNot)
{
    auto job = makeJob();
    job->isProduce = true;
    auto twin = makeJob();  // same job id, another record
    run({job, job, twin});
    EXPECT_EQ(payloads(*printerSink, 2).size(), 2u);
    EXPECT_EQ(box.calls("printerinfo").size(), 2u);
    EXPECT_EQ(job->nStatus.load(), kJobPrinted);
    EXPECT_EQ(next.records().size(), 3u);
}

TEST_F(JobSendTest, WaitWindowForLargeFilesAndTheRunModePause)
{
    struct Case {
        int sizeMiB;
        bool quiet;
        unsigned runMode;
        std::vector<std::string> ui;
        std::vector<milliseconds> pauses;
    };
    const std::vector<Case> cases = {
        {50, false, 2, {"close wait"}, {}},
        {51, false, 2, {"wait", "close wait"}, {}},
        {51, true, 0, {"close wait"}, {seconds(15)}},
    };
    start();
    size_t done = 0;
    for (const auto& c : cases) {
        ui.clear();
        pauses.clear();
        runMode = c.runMode;
        auto job = makeJob();
        job->nFileSize = c.sizeMiB;
        job->isQuiet = c.quiet;
        ASSERT_TRUE(sender->push(job));
        ASSERT_TRUE(next.waitFor(++done));
        EXPECT_EQ(ui, c.ui) << c.sizeMiB;
        EXPECT_EQ(pauses, c.pauses) << c.sizeMiB;
    }
}

}  // namespace
