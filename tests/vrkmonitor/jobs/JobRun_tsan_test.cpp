#include "jobs/JobRun.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "HeldFileLock.h"
#include "JobTestSupport.h"
#include "LoggedLines.h"
#include "MoneyJournal.h"
#include "TestHome.h"
#include "cloud/JobResume.h"
#include "httpapi.h"
#include "jobs/KeptJobFiles.h"
#include "platform/spool/PrintQueue.h"

namespace fs = std::filesystem;

namespace {

const std::string kKey = "0123456789abcdefghij";

struct JobRunTest : ::testing::Test {
    TestHome home;
    ScriptedGateway ui;
    ProduceData produce{[] { return kKey; }};
    RecordingQueue send, clear;
    std::deque<bool> logins;              // what each login dialog does: true logs in
    std::deque<int> windowVerdicts;       // the status each job window leaves
    int loginsShown = 0, windowsShown = 0;
    std::function<void(const PrintJobPtr&)> windowHook;  // what the user does in each window
    std::atomic<int> quietDecisions{0};
    // What an earlier run left, read after each login; none when unset.
    std::function<std::vector<PrintJobPtr>(const UserInfo&, const ChargeWindows::Notify&)> resumed;
    // The look of every minute; none when unset.
    std::function<std::vector<PrintJobPtr>(const UserInfo&, const ChargeWindows::Notify&)> watched;
    std::atomic<bool> kept{false};  // what anyKept answers
    bool keptOnDisk = false;        // anyKept looks at the kept folders instead
    std::unique_ptr<JobRun> run;

    void SetUp() override
    {
        ChargeWindows windows;
        windows.login = [this]() -> std::optional<UserInfo> {
            ++loginsShown;
            bool ok = !logins.empty() && logins.front();
            if (!logins.empty()) logins.pop_front();
            if (!ok) return std::nullopt;
            return UserInfo{"token", "u1", u"user"};
        };
        windows.jobWindow = [this](const UserInfo&, const PrintJobPtr& job) {
            ++windowsShown;
            if (windowHook) windowHook(job);
            if (!windowVerdicts.empty()) {
                job->nStatus = windowVerdicts.front();
                windowVerdicts.pop_front();
            }
        };
        windows.quietJob = [this](const UserInfo& user, const PrintJobPtr& job) {
            ++quietDecisions;
            job->oPrinterInfo.strCode = user.strToken + "-decided";
        };
        windows.resumed = [this](const UserInfo& user, const ChargeWindows::Notify& notify) {
            return resumed ? resumed(user, notify) : std::vector<PrintJobPtr>{};
        };
        windows.watch = [this](const UserInfo& user, const ChargeWindows::Notify& notify) {
            return watched ? watched(user, notify) : std::vector<PrintJobPtr>{};
        };
        windows.anyKept = [this] { return keptOnDisk ? KeptJobFiles().any() : kept.load(); };
        run = std::make_unique<JobRun>(ui, windows, produce);
        run->m_next = &send;
        send.m_next = &clear;
        send.start();
        clear.start();
        run->start();
    }

    PrintJobPtr job(long long bytes = 100)
    {
        auto j = std::make_shared<_tagPrintJobInfo>();
        j->strPrinterName = utf8ToWide(platform::spool::kVirtualPrinterName);
        j->strPclPath = (home / "QvrPort.1").string();
        TestHome::writeFile(j->strPclPath, "");
        fs::resize_file(j->strPclPath, bytes);
        j->strDocumentName = u"doc";
        j->nCopies = 1;
        j->nPageNums = 1;
        j->nPaperSize = 1;
        return j;
    }
    // Runs one job through the charge step; returns where it went.
    RecordingQueue& charge(const PrintJobPtr& j)
    {
        size_t sent = send.records().size(), cleared = clear.records().size();
        run->push(j);
        waitUntil([&] { return send.records().size() > sent || clear.records().size() > cleared; });
        if (send.records().size() > sent) return send;
        if (clear.records().size() <= cleared) ADD_FAILURE() << "job went nowhere";
        return clear;
    }
};

TEST_F(JobRunTest, SizeLimitIs512MiB)
{
    logins = {true};
    windowVerdicts = {kJobPaid};
    auto below = job(JobRun::kMaxFileBytes - 1);
    EXPECT_EQ(&charge(below), &send);
    EXPECT_EQ(below->nFileSize, 511);
    EXPECT_EQ(below->nFailReason, kFailUnknown);

    auto limit = job(JobRun::kMaxFileBytes);
    EXPECT_EQ(&charge(limit), &clear);
    EXPECT_FALSE(fs::exists(limit->strPclPath));
    auto messages = ui.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, JobRun::kOversizeText);
    EXPECT_EQ(messages[0].title, JobRun::kErrorCaption);
    EXPECT_EQ(messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(loginsShown, 1);

    auto quiet = job(JobRun::kMaxFileBytes + 1);
    quiet->isProduce = quiet->isQuiet = true;
    EXPECT_EQ(&charge(quiet), &clear);
    EXPECT_EQ(ui.messages().size(), 1u);      // no box for a quiet job
    EXPECT_EQ(quiet->nStatus, kJobFailed);    // its request gets an answer
}

TEST_F(JobRunTest, OtherPrintersAndFailedLoginsGoStraightToTheCleanUp)
{
    auto other = job();
    other->strPrinterName = u"Another printer";
    EXPECT_EQ(&charge(other), &clear);
    EXPECT_EQ(loginsShown, 0);

    auto plain = job();
    EXPECT_EQ(&charge(plain), &clear);
    EXPECT_EQ(plain->nStatus, kJobNew);
    auto production = job();
    production->isProduce = true;
    EXPECT_EQ(&charge(production), &clear);
    EXPECT_EQ(production->nStatus, kJobFailed);
    EXPECT_EQ(windowsShown, 0);
}

TEST_F(JobRunTest, LoggingOutInTheWindowAsksForANewLogin)
{
    logins = {true, true};
    windowVerdicts = {kJobLoggedOut, kJobPaid};
    auto paid = job();
    EXPECT_EQ(&charge(paid), &send);
    EXPECT_EQ(loginsShown, 2);
    EXPECT_EQ(windowsShown, 2);

    logins = {true, false};
    windowVerdicts = {kJobLoggedOut};
    auto production = job();
    production->isProduce = true;
    EXPECT_EQ(&charge(production), &clear);
    EXPECT_EQ(production->nStatus, kJobFailed);
}

// While the program runs, kept jobs are looked at again with the last login and no login window;
// after a logout, or with nothing kept, nothing is asked.
TEST_F(JobRunTest, KeptJobsAreLookedAtAgainWithTheLastLoginOnly)
{
    std::atomic<int> looks{0};
    resumed = [&looks](const UserInfo& user, const ChargeWindows::Notify&) {
        EXPECT_EQ(user.strUserId, "u1");
        ++looks;
        return std::vector<PrintJobPtr>{};
    };
    watched = resumed;
    kept = true;
    run->watchKept();  // no one logged in yet
    logins = {true};
    windowVerdicts = {kJobCancelled};
    charge(job());
    EXPECT_EQ(looks.load(), 1);  // the look after the login
    run->watchKept();
    waitUntil([&] { return looks.load() == 2; });
    EXPECT_EQ(loginsShown, 1);
    kept = false;
    run->watchKept();
    logins = {true, true};
    windowVerdicts = {kJobLoggedOut, kJobCancelled};
    charge(job());
    const int afterLogout = looks.load();
    kept = true;
    // The window's logout cleared the login; the new login in that window set it again.
    run->watchKept();
    waitUntil([&] { return looks.load() == afterLogout + 1; });
    EXPECT_EQ(loginsShown, 3);
}

TEST_F(JobRunTest, ANewLoginStartsFromTheJobAsItCame)
{
    logins = {true, true};
    windowVerdicts = {kJobLoggedOut, kJobPaid};
    std::vector<std::string> seen;  // order, type, document and device each window found
    windowHook = [&](const PrintJobPtr& j) {
        seen.push_back(j->strOrderId + "|" + std::to_string(j->nType) + "|" + j->strDocumentId + "|" +
                       j->oPrinterInfo.strCode);
        // The first user priced, routed across networks and uploaded before logging out.
        j->strOrderId = "PO-first-user";
        j->nType = 2;
        j->strDocumentId = "DOC-first-user";
        j->oPrinterInfo.strCode = "CHOSEN";
    };
    auto production = job();
    production->isProduce = true;
    production->strOrderId = "partner-1";
    production->oPrinterInfo.strCode = "REQUESTED";
    charge(production);
    EXPECT_EQ(seen, (std::vector<std::string>{"partner-1|1||REQUESTED", "partner-1|1||REQUESTED"}));
}

TEST_F(JobRunTest, UnpaidProductionJobIsCancelledAndItsOrderToldMinusOne)
{
    Json::Value order;
    for (auto [k, v] : {std::pair{"orderid", "P-1"}, {"file", "doc"}, {"color", "0"}, {"copies", "1"},
                        {"size", "A4"}, {"range", "1-1"}, {"duplex", "0"}})
        order[k] = v;
    order["sign"] = md5HexOf("doc01A41-10", kKey);
    ASSERT_TRUE(produce.registerOrder(order));

    logins = {true};
    auto production = job();
    production->isProduce = true;
    EXPECT_EQ(&charge(production), &clear);
    EXPECT_EQ(production->nStatus, kJobCancelled);
    EXPECT_EQ(produce.findOrder(order["sign"].asString())->printer_ip, "-1");

    // A window that failed the job (no usable device) leaves a failure, not a cancel.
    produce.setPrinterIp(order["sign"].asString(), "");
    logins = {true};
    windowVerdicts = {kJobFailed};
    auto failed = job();
    failed->isProduce = true;
    EXPECT_EQ(&charge(failed), &clear);
    EXPECT_EQ(failed->nStatus, kJobFailed);
    EXPECT_EQ(produce.findOrder(order["sign"].asString())->printer_ip, "");
}

TEST_F(JobRunTest, QuietSendGoesOnWhateverTheWindowLeft)
{
    logins = {true, true};
    auto quietSend = job();
    quietSend->isProduce = quietSend->isQuietSend = true;
    EXPECT_EQ(&charge(quietSend), &send);
    EXPECT_EQ(quietSend->nStatus, kJobNew);
    // Decided on the charge thread after the login, with no window for anyone to close.
    EXPECT_EQ(quietDecisions, 1);
    EXPECT_EQ(windowsShown, 0);
    EXPECT_EQ(quietSend->oPrinterInfo.strCode, "token-decided");

    auto unpaid = job();
    EXPECT_EQ(&charge(unpaid), &clear);
    EXPECT_EQ(unpaid->nStatus, kJobCancelled);
}

// Another process holds the journal's lock: the job thread waits for it a bounded time only, and
// the new job's window opens all the same; what an earlier run left waits for a later login.
TEST_F(JobRunTest, AHeldJournalLockDoesNotKeepTheJobWindowAway)
{
    auto journal = std::make_shared<MoneyJournal>(MoneyJournal::defaultPath(), 300);
    ASSERT_TRUE(journal->put(monitorEntry("E1", "u1", MoneyJournal::State::Notice, "PO-9")));
    resumed = [journal](const UserInfo& user, const ChargeWindows::Notify& notify) {
        JobResume::Deps deps;
        deps.journal = journal;
        deps.keptRoot = KeptJobFiles::defaultRoot();
        deps.notify = notify;
        return JobResume(deps).jobsOf(user);
    };
    HeldFileLock held(MoneyJournal::defaultPath() + ".lock");
    ASSERT_TRUE(held.held());
    LoggedLines logged;
    logins = {true};
    windowVerdicts = {kJobPaid};
    EXPECT_EQ(&charge(job()), &send);
    EXPECT_EQ(windowsShown, 1);
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_TRUE(logged.any("held by another process"));
    held.release();
    EXPECT_EQ(journal->entriesOf(MoneyJournal::kVrkMonitor, "u1").entries.size(), 1u);
}

TEST_F(JobRunTest, AClosedGatewayEndsTheJobUnpaid)
{
    ui.close();
    auto production = job();
    production->isProduce = true;
    EXPECT_EQ(&charge(production), &clear);
    EXPECT_EQ(production->nStatus, kJobFailed);
    EXPECT_EQ(loginsShown, 0);
}

// Kept folders no money entry names are cleaned at the start, on the charge thread, and ask for
// no login; a named one still does.
TEST_F(JobRunTest, KeptFoldersNoEntryNamesAskForNoLoginAtTheStart)
{
    const KeptJobFiles keptFiles;
    TestHome::writeFile(home / "spool.pcl", "PCL");
    ASSERT_TRUE(keptFiles.keep("ORPHAN", (home / "spool.pcl").string(), ""));
    keptOnDisk = true;
    run->resumeKept();
    auto other = job();
    other->strPrinterName = u"Another printer";
    EXPECT_EQ(&charge(other), &clear);  // after the start's look
    EXPECT_FALSE(keptFiles.filesOf("ORPHAN"));
    EXPECT_EQ(loginsShown, 0);

    MoneyJournal::Entry named;
    named.id = "NAMED";
    named.program = MoneyJournal::kVrkMonitor;
    named.user = "u1";
    ASSERT_TRUE(MoneyJournal().put(named));
    ASSERT_TRUE(keptFiles.keep("NAMED", (home / "spool.pcl").string(), ""));
    run->resumeKept();
    EXPECT_EQ(&charge(other), &clear);
    EXPECT_TRUE(keptFiles.filesOf("NAMED"));
    EXPECT_EQ(loginsShown, 1);
}

// The look runs on its own clock, never behind a job window: while one job's window is open, the
// look of another job's trade runs on the caller's thread and finds it paid; the job it reopens
// waits in the charge step's queue and gets its window once the open one closed, with the last login.
TEST_F(JobRunTest, TheLookRunsWhileAJobWindowIsOpenAndItsJobWaitsItsTurn)
{
    std::atomic<bool> windowOpen{false}, letGo{false};
    std::vector<std::string> shownFor;  // the entry of each job window, in order
    windowHook = [&](const PrintJobPtr& j) {
        shownFor.push_back(j->strMoneyEntry);
        if (!j->strMoneyEntry.empty()) return;
        windowOpen = true;
        while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        windowOpen = false;
    };
    auto reopened = job();
    reopened->strMoneyEntry = "E-PAID";
    std::atomic<int> looks{0};
    watched = [&](const UserInfo& user, const ChargeWindows::Notify&) {
        EXPECT_EQ(user.strUserId, "u1");
        ++looks;
        EXPECT_TRUE(windowOpen) << "looked at while the other window is open";
        return std::vector<PrintJobPtr>{reopened};
    };
    kept = true;
    logins = {true};
    windowVerdicts = {kJobCancelled, kJobPaid};
    auto first = job();
    run->push(first);
    waitUntil([&] { return windowOpen.load(); });
    run->watchKept();  // the look's own thread
    EXPECT_EQ(looks.load(), 1);
    letGo = true;
    waitUntil([&] { return send.records().size() == 1; });
    EXPECT_EQ(send.records()[0], reopened);
    EXPECT_EQ(shownFor, (std::vector<std::string>{"", "E-PAID"}));
    EXPECT_EQ(loginsShown, 1) << "the reopened job uses the last login";
}

}  // namespace
