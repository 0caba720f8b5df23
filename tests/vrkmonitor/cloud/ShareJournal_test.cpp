// The per-job panel's money in the journal: written before it moves, following each answer,
// removed only when settled, and reopened from it after the program ended.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <set>

#include "MoneyJournal.h"
#include "ShareTestEnv.h"
#include "SlowReplies.h"
#include "TestHome.h"
#include "cloud/JobMoneyEntry.h"
#include "cloud/JobResume.h"
#include "jobs/JobCatch.h"
#include "jobs/KeptJobFiles.h"
#include "log.h"

namespace {

namespace fs = std::filesystem;
using fakes::FakePrintingService;
using fakes::Reply;
using State = MoneyJournal::State;

class ShareJournalTest : public ShareTest {
protected:
    ShareJournalTest()
    {
        initLog(logFolder().string());
        fs::create_directories(home / "jobs");
        freshJob();
    }

    // The job as the catcher hands it over, its file in the job folder.
    void freshJob()
    {
        job = std::make_shared<_tagPrintJobInfo>();
        job->nPageNums = 3;
        job->nCopies = 2;
        job->strPclPath = (home / "jobs/job1").string();
        TestHome::writeFile(job->strPclPath, "PCL of job 1");
    }

    ShareController::Deps journalDeps(int timeoutMs = 5000)
    {
        auto d = deps(2);
        d.journal = journal;
        d.keptRoot = keptRoot();
        d.timeoutMs = timeoutMs;
        return d;
    }
    std::string keptRoot() const { return KeptJobFiles::defaultRoot(); }
    std::vector<MoneyJournal::Entry> entries()
    {
        return MoneyJournal().entriesOf(MoneyJournal::kVrkMonitor, "10086").entries;
    }
    std::optional<MoneyJournal::Entry> only()
    {
        auto all = entries();
        if (all.size() != 1) return std::nullopt;
        return all[0];
    }
    void choosePersonalQr()
    {
        controller->selectAccount(static_cast<int>(controller->accounts().size()) - 1);
        work.runAll();
        controller->setPayType(2);
    }
    // A panel that pays by QR code and shows its first code; that code's trade.
    std::string firstCode()
    {
        open(journalDeps());
        choosePersonalQr();
        controller->print();
        work.runAll();
        EXPECT_EQ(view.payRequests.size(), 1u);
        return view.payRequests.empty() ? std::string() : view.payRequests[0].outTradeNo;
    }
    size_t qrRounds() const
    {
        size_t n = 0;
        for (const auto& c : server.requests(FakePrintingService::kConfirmPrint)) n += c.param("pay_type") != "1";
        return n;
    }
    // The log is the process's, opened once: one folder outlives every test's home. It rotates
    // by size, so a line may stand in the older half.
    static fs::path logFolder()
    {
        static const fs::path folder = [] {
            std::string tmpl = (fs::temp_directory_path() / "vrklog.XXXXXX").string();
            return fs::path(::mkdtemp(tmpl.data()) ? tmpl : std::string());
        }();
        return folder;
    }
    std::string log() const
    {
        return TestHome::readFile(logFolder() / "log_bk.txt") + TestHome::readFile(logFolder() / "log.txt");
    }

    // An entry an earlier run left for this user, its job's files kept under its id.
    MoneyJournal::Entry leftEntry(State state, const std::string& order, bool keepFiles = true)
    {
        MoneyJournal::Entry e;
        e.id = MoneyJournal::newId();
        e.program = MoneyJournal::kVrkMonitor;
        e.user = "10086";
        e.state = state;
        e.order = order;
        e.amountFen = 300;
        JobMoneyEntry parts;
        parts.query.orderId = order;
        parts.device.nID = kIdleBox;
        parts.device.strCode = "BOX11";
        parts.device.strNickname = u"前台";
        parts.charged = state == State::Sending;
        e.resume = JobMoneyEntry::toJson(*job, parts);
        if (keepFiles) {
            EXPECT_TRUE(KeptJobFiles(keptRoot()).keep(e.id, job->strPclPath, ""));
        }
        return e;
    }
    JobResume::Deps resumeDeps()
    {
        JobResume::Deps d;
        d.journal = journal;
        d.keptRoot = keptRoot();
        d.baseUrl = server.baseUrl();
        d.agencyId = kAgency;
        d.claim = [](const std::string&) { return true; };  // a new run holds nothing
        d.notify = [this](const std::string& text) {
            told.push_back(text);
            return true;
        };
        return d;
    }
    // A clean journal, kept folder, request record and view, and the job as caught.
    void startOver()
    {
        fs::remove(path);
        fs::remove_all(keptRoot());
        server.clearRequests();
        view = RecordingView();
        told.clear();
        freshJob();
    }
    // The entry written, then the login's look: the jobs it reopens.
    std::vector<PrintJobPtr> reopen(const MoneyJournal::Entry& e)
    {
        EXPECT_TRUE(journal->put(e));
        return JobResume(resumeDeps()).jobsOf(user);
    }
    // The one job the look reopens, in its window.
    void reopenInWindow(const MoneyJournal::Entry& e)
    {
        auto jobs = reopen(e);
        ASSERT_EQ(jobs.size(), 1u);
        job = jobs[0];
        open(journalDeps());
    }

    TestHome home;
    std::vector<std::string> told;
    std::string path = MoneyJournal::defaultPath();
    std::shared_ptr<MoneyJournal> journal = std::make_shared<MoneyJournal>();
};

// The fake reads the journal the moment the confirmation arrives: the entry is there, in flight,
// with the order, the amount and the job's kept file. Each answer then moves it on.
TEST_F(ShareJournalTest, WrittenBeforeConfirmPrintArrivesAndFollowedByEachAnswer)
{
    struct Case {
        const char* name;
        std::vector<Reply> replies;
        std::optional<State> after;  // nullopt: removed
    };
    const Case cases[] = {
        {"charged: kept, as being sent, until printed", {}, State::Sending},
        {"no answer", {Reply::empty()}, State::Unknown},
        {"a 5xx page", {Reply::htmlError()}, State::Unknown},
        {"refused in the service's words", {Reply::refused(1, "余额不足")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        server.clearRequests();
        std::vector<MoneyJournal::Entry> seen;
        std::string keptText, keptPath;
        fs::perms keptMode{};
        const auto confirm = server.handler(FakePrintingService::kConfirmPrint);
        server.handle(FakePrintingService::kConfirmPrint, [&, confirm](const fakes::RecordedRequest& r) {
            seen = entries();
            if (seen.size() == 1) {
                const std::string kept =
                    KeptJobFiles(keptRoot()).filesOf(seen[0].id).value_or(KeptJobFiles::Paths{}).pcl;
                keptPath = kept;
                keptText = TestHome::readFile(kept);
                keptMode = fs::status(kept).permissions() & fs::perms::all;
            }
            return confirm(r);
        });
        printing.queueBadReplies(FakePrintingService::kConfirmPrint, c.replies);
        freshJob();
        open(journalDeps());
        const std::string order = job->strOrderId;
        controller->print();
        work.runAll();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].state, State::InFlight);
        EXPECT_EQ(seen[0].order, order);
        EXPECT_EQ(seen[0].user, "10086");
        EXPECT_EQ(seen[0].amountFen, 300);
        const std::string kept = keptPath;
        EXPECT_TRUE(KeptJobFiles(keptRoot()).holds(kept)) << kept;
        EXPECT_EQ(keptText, "PCL of job 1");
        EXPECT_EQ(keptMode, fs::perms::owner_read | fs::perms::owner_write);
        server.handle(FakePrintingService::kConfirmPrint, confirm);

        const auto now = entries();
        if (!c.after) {
            EXPECT_TRUE(now.empty());
            EXPECT_FALSE(fs::exists(kept));
            EXPECT_TRUE(job->strMoneyEntry.empty());
            continue;
        }
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0].state, *c.after);
        EXPECT_EQ(job->strMoneyEntry, now[0].id);
        if (*c.after == State::Sending) {
            // The send step settles it once the job is on paper.
            KeptJobFiles::settle(*job);
            EXPECT_TRUE(entries().empty());
            EXPECT_FALSE(fs::exists(kept));
        } else {
            EXPECT_NE(log().find("[ERROR]"), std::string::npos);
            EXPECT_NE(log().find(order), std::string::npos);
        }
    }
}

// A duplicate member or text after the JSON decides nothing: the answer is unknown, the order
// stays, and the retry confirms that order once more: one charge for one job.
TEST_F(ShareJournalTest, DuplicateMembersOrTextAfterTheAnswerAreUnknownAndChargeOnce)
{
    struct Case {
        const char* name;
        std::function<Reply(Reply charged)> rewrite;
    };
    const Case cases[] = {
        {"a second code after the data",
         [](Reply r) {
             r.body = r.body.substr(0, r.body.rfind('}')) + ",\"code\":1}";
             return r;
         }},
        {"a refusal followed by a page",
         [](Reply) { return Reply::text("{\"code\":1,\"msg\":\"失败\"}<html>", 200, "application/json"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path);
        server.clearRequests();
        freshJob();
        const int64_t before = printing.balance();
        const size_t charges = printing.charges().size();
        const auto confirm = server.handler(FakePrintingService::kConfirmPrint);
        auto first = std::make_shared<bool>(true);
        server.handle(FakePrintingService::kConfirmPrint,
                      [confirm, first, rewrite = c.rewrite](const fakes::RecordedRequest& r) {
                          Reply reply = confirm(r);  // the service charges
                          if (!*first) return reply;
                          *first = false;
                          return rewrite(reply);
                      });
        open(journalDeps());
        const std::string order = job->strOrderId;
        controller->print();
        work.runAll();
        EXPECT_EQ(controller->mainChoice(), ShareController::Choice::Retry);
        EXPECT_TRUE(controller->choiceLocked());
        ASSERT_TRUE(only());
        EXPECT_EQ(only()->state, State::Unknown);
        controller->print();  // "重试"
        work.runAll();
        server.handle(FakePrintingService::kConfirmPrint, confirm);
        EXPECT_EQ(view.settled, 1);
        for (const auto& r : server.requests(FakePrintingService::kConfirmPrint)) EXPECT_EQ(r.param("order_id"), order);
        EXPECT_EQ(printing.charges().size(), charges + 1);
        EXPECT_EQ(printing.balance(), before - 300);
        view.settled = 0;
    }
}

// The QR code shows only once its trade is in the journal. A code the last poll called unpaid is
// asked about again before any new payment: paid since, it prints without a new code; still unpaid,
// a new code replaces it in the same entry.
TEST_F(ShareJournalTest, AQrTradeIsJournaledBeforeItShowsAndAskedAgainBeforeANewOne)
{
    for (const bool paidMeanwhile : {true, false}) {
        SCOPED_TRACE(paidMeanwhile ? "paid on the phone after the last poll" : "never paid");
        fs::remove(path);
        server.clearRequests();
        freshJob();
        view = RecordingView();
        printing.setQrConfirmAfter(1000);
        std::vector<MoneyJournal::Entry> atShow;
        view.payWindow = [&](const PayRequest& r) {
            atShow = entries();
            return RecordingView::pollWindow(r, 1);
        };
        open(journalDeps());
        choosePersonalQr();
        controller->print();
        work.runAll();
        ASSERT_EQ(view.payRequests.size(), 1u);
        const std::string trade = view.payRequests[0].outTradeNo;
        ASSERT_EQ(atShow.size(), 1u);
        EXPECT_EQ(atShow[0].state, State::QrShown);
        EXPECT_EQ(atShow[0].trade, trade);
        EXPECT_EQ(controller->leaveState(), ShareController::Leave::Free);
        ASSERT_TRUE(only()) << "not forgotten";
        EXPECT_EQ(only()->trade, trade);

        const size_t polls = server.requestCount(FakePrintingService::kPaySee);
        printing.setQrConfirmAfter(paidMeanwhile ? 0 : 1000);
        controller->print();
        work.runAll();
        // Never paid: the earlier trade is asked before the new code and once more with the new
        // window's last poll, as every open trade of the job is.
        EXPECT_EQ(server.requestCount(FakePrintingService::kPaySee), polls + 1 + (paidMeanwhile ? 0 : 3));
        if (paidMeanwhile) {
            EXPECT_EQ(view.payRequests.size(), 1u) << "no new code";
            EXPECT_EQ(qrRounds(), 1u);
            EXPECT_EQ(view.settled, 1);
            ASSERT_EQ(printing.charges().size(), 1u);
            EXPECT_EQ(printing.charges()[0].tradeNo, trade);
        } else {
            // Not paid yet is not unpaid: the earlier trade stays watched beside the new one, in
            // the job's one entry, so two payments for one job are told.
            ASSERT_EQ(view.payRequests.size(), 2u);
            const std::string newer = view.payRequests[1].outTradeNo;
            EXPECT_NE(newer, trade);
            const auto all = entries();
            ASSERT_EQ(all.size(), 1u);
            EXPECT_EQ(all[0].trade, newer);
            EXPECT_EQ(all[0].state, State::QrShown);
            const auto matter = MoneyMatter::fromEntry(all[0]);
            ASSERT_TRUE(matter);
            EXPECT_EQ(matter->watched(), (std::vector<std::string>{trade, newer}));
            EXPECT_TRUE(KeptJobFiles(keptRoot()).filesOf(all[0].id));
        }
    }
}

// What an earlier run left is reopened after the login: in flight is unknown now; a shown QR
// code is asked about at every look: paid, resumed as paid; "waiting" (or no answer) leaves it
// watched with its files, asked again at the next look and reopened once paid; past its code's
// validity it is told once with its number and amount. A notice is removed only once the user
// closed it; another user's entries stay.
TEST_F(ShareJournalTest, ResumeAfterTheLogin)
{
    KeptJobFiles kept(keptRoot());
    auto entry = [&](State state, const std::string& user, const std::string& order, const std::string& trade,
                     int64_t when = 0) {
        MoneyJournal::Entry e;
        e.id = MoneyJournal::newId();
        e.program = MoneyJournal::kVrkMonitor;
        e.user = user;
        e.state = state;
        e.order = order;
        e.trade = trade;
        e.amountFen = 300;
        e.when = when;
        JobMoneyEntry parts;
        parts.query.orderId = order;
        parts.device.nID = kIdleBox;
        parts.device.strCode = "BOX11";
        parts.device.strDeviceUser = "copier";
        parts.device.strDevicePassword = "pin1234";
        if (!trade.empty()) {
            PayRequest pay;
            pay.outTradeNo = trade;
            pay.payType = 2;
            pay.orderId = order;
            parts.pay = pay;
        }
        e.resume = JobMoneyEntry::toJson(*job, parts);
        EXPECT_TRUE(kept.keep(e.id, job->strPclPath, ""));
        EXPECT_TRUE(journal->put(e));
        return e;
    };
    // Trades the fake knows: one paid, one not.
    open(journalDeps());
    choosePersonalQr();
    printing.setQrConfirmAfter(1000);
    view.payWindow = [](const PayRequest& r) { return RecordingView::pollWindow(r, 0); };
    controller->print();
    work.runAll();
    controller->print();
    work.runAll();
    ASSERT_EQ(view.payRequests.size(), 2u);
    // The first was polled twice, the second once: with two polls needed, only the first is paid.
    const std::string paidTrade = view.payRequests[0].outTradeNo;
    const std::string waitingTrade = view.payRequests[1].outTradeNo;
    controller.reset();
    fs::remove(path);
    fs::remove_all(keptRoot());
    printing.setQrConfirmAfter(2);

    int64_t now = 1'800'000'000;
    const auto inFlight = entry(State::InFlight, "10086", "PO-A", "");
    const auto paid = entry(State::QrShown, "10086", "PO-B", paidTrade, now - 60);
    const auto waiting = entry(State::QrShown, "10086", "PO-C", waitingTrade, now - 60);
    auto notice = entry(State::Notice, "10086", "PO-D", "");
    const auto other = entry(State::Unknown, "20000", "PO-E", "");

    std::vector<std::string> told;
    bool closed = false;
    JobResume::Deps d;
    d.journal = journal;
    d.keptRoot = keptRoot();
    d.baseUrl = server.baseUrl();
    d.agencyId = kAgency;
    d.now = [&now] { return now; };
    d.notify = [&](const std::string& text) {
        told.push_back(text);
        return closed;
    };
    // The printer account's password is never written down; the service gives it again.
    EXPECT_EQ(TestHome::readFile(path).find("pin1234"), std::string::npos);
    const size_t polls = server.requestCount(FakePrintingService::kPaySee);
    JobResume look(d);
    auto jobs = look.jobsOf(user);
    EXPECT_EQ(server.requestCount(FakePrintingService::kPaySee), polls + 2) << "each shown trade asked";
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0]->strMoneyEntry, inFlight.id);
    EXPECT_EQ(jobs[1]->strMoneyEntry, paid.id);
    EXPECT_TRUE(jobs[0]->isConverted);
    EXPECT_EQ(jobs[0]->oPrinterInfo.strDeviceUser, "copier");
    EXPECT_EQ(jobs[0]->oPrinterInfo.strDevicePassword, "pin1234");
    EXPECT_EQ(journal->get(inFlight.id)->state, State::Unknown);
    EXPECT_EQ(journal->get(paid.id)->state, State::PaidNotConfirmed);
    EXPECT_EQ(journal->get(waiting.id)->state, State::QrShown) << "waiting is not unpaid";
    EXPECT_TRUE(kept.filesOf(waiting.id));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("PO-D"), std::string::npos) << told[0];
    // The waiting trade is not dropped, only said to be watched.
    EXPECT_NE(told[0].find("交易号：" + waitingTrade), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("请勿重复支付"), std::string::npos) << told[0];
    EXPECT_TRUE(journal->get(notice.id)) << "the box was not closed: told again next start";
    EXPECT_TRUE(journal->get(other.id));

    // A later look of this run, when its trade is due again: the others are held, the waiting
    // trade is asked again and, paid on the phone meanwhile, reopens as paid.
    told.clear();
    const size_t before = server.requestCount(FakePrintingService::kPaySee);
    jobs = look.watch(user);
    EXPECT_EQ(server.requestCount(FakePrintingService::kPaySee), before) << "not due yet";
    now += MoneyMatter::kAskEverySeconds;
    jobs = look.watch(user);
    EXPECT_EQ(server.requestCount(FakePrintingService::kPaySee), before + 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->strMoneyEntry, waiting.id);
    EXPECT_EQ(journal->get(waiting.id)->state, State::PaidNotConfirmed);
    EXPECT_TRUE(told.empty());

    // Next start: the notice closed this time goes; the other user's entry still stays. A code
    // shown past its validity and still not paid is told once, with its trade and amount, and goes.
    printing.setQrConfirmAfter(1000);
    notice.id = MoneyJournal::newId();
    journal->put(notice);
    const auto expired = entry(State::QrShown, "10086", "PO-F", "T-EXPIRED",
                               now - JobResume::kQrValiditySeconds - MoneyMatter::kPollAnswerSeconds);
    closed = true;
    d.claim = [](const std::string&) { return true; };
    EXPECT_TRUE(JobResume(d).jobsOf(user).size() >= 1u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("T-EXPIRED"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("3.00元"), std::string::npos) << told[0];
    EXPECT_FALSE(journal->get(expired.id));
    EXPECT_FALSE(kept.filesOf(expired.id));
    EXPECT_FALSE(journal->get(notice.id));
    EXPECT_TRUE(journal->get(other.id));
}

// Two codes shown for one job and both paid: the job prints once (the newer trade's window
// printed it) and its entry stays for the older trade, which a later look tells as a payment to
// claim, with its number.
TEST_F(ShareJournalTest, TwoPaidCodesForOneJobPrintOnceAndTheUnusedOneIsTold)
{
    // Each trade is paid at its third poll: the first window's last poll and the ask before the
    // new code find the first one waiting; the new one is paid in its window.
    printing.setQrConfirmAfter(2);
    open(journalDeps());
    choosePersonalQr();
    view.payWindow = [](const PayRequest& r) { return RecordingView::pollWindow(r, 0); };
    controller->print();
    work.runAll();
    view.payWindow = [](const PayRequest& r) { return RecordingView::pollWindow(r); };
    controller->print();
    work.runAll();
    ASSERT_EQ(view.payRequests.size(), 2u);
    EXPECT_EQ(view.settled, 1);
    KeptJobFiles::settle(*job);
    controller.reset();

    std::vector<std::string> told;
    JobResume::Deps d;
    d.journal = journal;
    d.keptRoot = keptRoot();
    d.baseUrl = server.baseUrl();
    d.claim = [](const std::string&) { return true; };
    d.notify = [&](const std::string& text) {
        told.push_back(text);
        return true;
    };
    EXPECT_TRUE(JobResume(d).jobsOf(user).empty()) << "printed once";
    ASSERT_EQ(told.size(), 1u);
    // The first trade is the one not used: told as a payment to claim, with its number.
    EXPECT_NE(told[0].find(view.payRequests[0].outTradeNo), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("联系客服退款"), std::string::npos) << told[0];
    EXPECT_TRUE(entries().empty());
}

// The reopened panel: order or trade shown, choices locked, "重试" confirms the same order and
// prints once; giving the job up removes its files and its entry, and the log keeps the numbers.
TEST_F(ShareJournalTest, AReopenedPanelRetriesTheSameOrderOrGivesItUp)
{
    for (const bool giveUp : {false, true}) {
        SCOPED_TRACE(giveUp ? "given up" : "retried");
        fs::remove(path);
        server.clearRequests();
        view = RecordingView();
        // An earlier run: the charge went through, its answer was lost, the program was killed.
        fakes::lostReplies(server, FakePrintingService::kConfirmPrint, 1);
        freshJob();
        open(journalDeps());
        const std::string order = job->strOrderId;
        controller->print();
        work.runAll();
        ASSERT_EQ(printing.charges().size(), giveUp ? 2u : 1u);
        const size_t charges = printing.charges().size();
        controller.reset();

        JobResume::Deps d;
        d.journal = journal;
        d.keptRoot = keptRoot();
        d.baseUrl = server.baseUrl();
        d.claim = [](const std::string&) { return true; };  // a new run holds nothing
        auto jobs = JobResume(d).jobsOf(user);
        ASSERT_EQ(jobs.size(), 1u);
        job = jobs[0];
        const size_t prices = server.requestCount(FakePrintingService::kBudget);
        open(journalDeps());
        EXPECT_EQ(server.requestCount(FakePrintingService::kBudget), prices) << "no new order";
        EXPECT_TRUE(controller->choiceLocked());
        EXPECT_EQ(controller->mainChoice(), ShareController::Choice::Retry);
        EXPECT_EQ(controller->sideChoice(), ShareController::Choice::CheckLater);
        EXPECT_NE(controller->note().find(order), std::string::npos) << controller->note();
        EXPECT_EQ(controller->device()->nID, kIdleBox);
        EXPECT_EQ(controller->leaveState(), ShareController::Leave::Ask);
        EXPECT_NE(controller->leaveQuestion().find(order), std::string::npos);
        const std::string kept = job->strPclPath;
        if (giveUp) {
            // Closed while the charge is in doubt: set aside with its numbers, told at the next start.
            controller->abandon();
            work.runAll();
            ASSERT_TRUE(only());
            EXPECT_EQ(only()->state, State::Notice);
            EXPECT_TRUE(MoneyMatter::fromEntry(*only())->setAside());
            EXPECT_NE(log().find("left the job window"), std::string::npos);
            EXPECT_NE(log().find(order), std::string::npos);
            continue;
        }
        controller->print();
        work.runAll();
        EXPECT_EQ(view.settled, 1);
        EXPECT_EQ(job->nStatus.load(), kJobPaid);
        EXPECT_EQ(job->oPrinterInfo.nID, kIdleBox);
        EXPECT_EQ(printing.charges().size(), charges) << "the same order, charged once";
        for (const auto& r : server.requests(FakePrintingService::kConfirmPrint)) EXPECT_EQ(r.param("order_id"), order);
        KeptJobFiles::settle(*job);
        EXPECT_TRUE(entries().empty());
        EXPECT_FALSE(fs::exists(kept));
    }
}

// A reopened order in doubt whose resend the service refuses ("订单不存在"): the first request
// may have charged it, so it stays in doubt, with the service's words, "重试" on the same order
// and "稍后再查", which sets it aside with its numbers and lets the window go. Nothing is printed
// or charged anew.
TEST_F(ShareJournalTest, AReopenedOrderWhoseResendIsRefusedStaysInDoubtAndCanBeSetAside)
{
    reopenInWindow(leftEntry(State::Unknown, "PO-GONE"));
    const size_t charges = printing.charges().size();
    controller->print();  // "重试"
    work.runAll();
    for (const char* word : {"订单不存在", "PO-GONE", "可能已经扣费"})
        EXPECT_NE(controller->note().find(word), std::string::npos) << controller->note();
    EXPECT_EQ(controller->note().find("未扣费"), std::string::npos) << controller->note();
    ASSERT_TRUE(only());
    EXPECT_EQ(only()->state, State::Unknown);
    EXPECT_TRUE(controller->choiceLocked());
    EXPECT_EQ(controller->mainChoice(), ShareController::Choice::Retry);
    ASSERT_EQ(controller->sideChoice(), ShareController::Choice::CheckLater);
    EXPECT_EQ(controller->label(*controller->sideChoice()), "稍后再查");

    controller->chooseSide();
    work.runAll();
    EXPECT_EQ(view.windowClosed, 1);
    ASSERT_TRUE(only());
    EXPECT_TRUE(MoneyMatter::fromEntry(*only())->setAside());
    ASSERT_FALSE(view.tells.empty());
    EXPECT_NE(view.lastTell().find("PO-GONE"), std::string::npos) << view.lastTell();
    EXPECT_EQ(view.settled, 0);
    EXPECT_EQ(printing.charges().size(), charges);
}

// A job known charged reopens saying so. One whose send had begun says it may have printed,
// names the order and the printer, and asks before printing again; neither is charged again: the
// journal's word is confirmed with the service (the same order, which it cannot charge twice)
// before the job prints.
TEST_F(ShareJournalTest, AChargedOrSendingJobReopensWithTrueWordsAndAsksBeforePrintingAgain)
{
    for (const State state : {State::Sending, State::PaidNotConfirmed}) {
        SCOPED_TRACE(MoneyJournal::stateName(state));
        startOver();
        MoneyJournal::Entry e = leftEntry(state, "PO-SENT");
        e.resume["charged"] = true;
        Json::Value ledger = printing.ledger();
        ledger["orders"]["PO-SENT"]["amount"] = Json::Int64(300);
        ledger["orders"]["PO-SENT"]["settled"] = true;
        printing.restoreLedger(ledger);
        const size_t charges = printing.charges().size();
        reopenInWindow(e);
        const std::string note = controller->note();
        EXPECT_NE(note.find("已扣费"), std::string::npos) << note;
        EXPECT_EQ(note.find("可能已扣费"), std::string::npos) << note;
        EXPECT_NE(note.find("PO-SENT"), std::string::npos) << note;
        const bool sending = state == State::Sending;
        EXPECT_EQ(controller->leaveState(), ShareController::Leave::Ask);
        if (sending) {
            EXPECT_NE(note.find("可能已经打印"), std::string::npos) << note;
            // Closing asks with the same truth: it may have printed; no "will not print", no refund.
            const std::string leave = controller->leaveQuestion();
            for (const char* word : {"可能已经收到", "PO-SENT"}) EXPECT_NE(leave.find(word), std::string::npos) << leave;
            for (const char* word : {"将不会打印", "尚未打印", "退款"})
                EXPECT_EQ(leave.find(word), std::string::npos) << leave;
            // Printing again is the user's Yes, a button of its own; "不再打印" beside it.
            EXPECT_EQ(controller->mainChoice(), ShareController::Choice::PrintAgain);
            EXPECT_EQ(controller->mainLabel(), "再打印一次");
            EXPECT_EQ(controller->sideChoice(), ShareController::Choice::DontPrint);
        } else {
            EXPECT_EQ(controller->mainChoice(), ShareController::Choice::Retry);
        }
        controller->print();
        work.runAll();
        EXPECT_TRUE(view.questions.empty());
        EXPECT_EQ(view.settled, 1);
        EXPECT_EQ(job->nStatus.load(), kJobPaid);
        EXPECT_EQ(job->strPrinterIp, "127.0.0.1") << "the service's address";
        EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 1u);
        EXPECT_EQ(printing.charges().size(), charges) << "confirmed, not charged again";
        ASSERT_TRUE(only());
        EXPECT_EQ(only()->state, State::Sending) << "said before the printer may have it";
    }
}

// The journal is read like any outside input: its paths and printer address are not used, a
// link or a bad id in the kept folder gives nothing to print, and what cannot be resumed is told
// with what is known, never with an empty line.
TEST_F(ShareJournalTest, CraftedEntriesAreReadLikeOutsideInput)
{
    const fs::path outside = home / "outside.txt";
    TestHome::writeFile(outside, "not a print job");
    struct Case {
        const char* name;
        std::function<void(MoneyJournal::Entry&)> craft;
        bool reopens;
    };
    const Case cases[] = {
        {"paths outside the kept folder",
         [&](MoneyJournal::Entry& e) {
             e.resume["job"]["pcl"] = outside.string();
             e.resume["job"]["pdf"] = "../../outside.txt";
         },
         true},
        {"a foreign printer address", [](MoneyJournal::Entry& e) { e.resume["device"]["ip"] = "10.1.2.3"; }, true},
        {"wrong field types",
         [](MoneyJournal::Entry& e) {
             e.resume["job"] = 5;
             e.resume["device"]["id"] = "eleven";
             e.resume["query"] = Json::Value(Json::arrayValue);
         },
         true},
        {"a link in the kept folder",
         [&](MoneyJournal::Entry& e) {
             const auto files = KeptJobFiles(keptRoot()).filesOf(e.id);
             fs::remove(files->pcl);
             fs::create_symlink(outside, files->pcl);
         },
         false},
        {"a path for an id", [](MoneyJournal::Entry& e) { e.id = "../../outside"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        MoneyJournal::Entry e = leftEntry(State::Unknown, "PO-X");
        c.craft(e);
        auto jobs = reopen(e);
        EXPECT_TRUE(fs::exists(outside));
        EXPECT_EQ(TestHome::readFile(outside), "not a print job");
        if (!c.reopens) {
            EXPECT_TRUE(jobs.empty());
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find("PO-X"), std::string::npos) << told[0];
            EXPECT_TRUE(entries().empty()) << "told once, then gone";
            continue;
        }
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_TRUE(KeptJobFiles(keptRoot()).holds(jobs[0]->strPclPath)) << jobs[0]->strPclPath;
        EXPECT_FALSE(jobs[0]->hasPdf);
        EXPECT_NE(jobs[0]->oPrinterInfo.strIP, "10.1.2.3");
    }

    // A printer neither the service nor the LAN scan knows: no address, nothing sent anywhere.
    fs::remove(path);
    freshJob();
    MoneyJournal::Entry ghost = leftEntry(State::Unknown, "PO-GHOST");
    ghost.resume["device"]["id"] = 999;
    ghost.resume["device"]["code"] = "GHOST";
    ghost.resume["device"]["ip"] = "10.1.2.3";
    reopenInWindow(ghost);
    EXPECT_TRUE(job->oPrinterInfo.strIP.empty());
    EXPECT_NE(controller->note().find("未能再次找到"), std::string::npos) << controller->note();
    server.clearRequests();
    controller->print();
    work.runAll();
    EXPECT_EQ(view.lastMessage(), ShareController::kPrinterLost);
    EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);
    EXPECT_TRUE(checkedBoxes.empty());
    EXPECT_EQ(view.settled, 0);

    // Nothing known but the program and the time: told with those, no empty line.
    fs::remove(path);
    told.clear();
    MoneyJournal::Entry bare = leftEntry(State::Unknown, "", false);
    bare.amountFen = -1;
    EXPECT_TRUE(reopen(bare).empty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("程序：VrkMonitor"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("时间："), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find("\n\n"), std::string::npos) << told[0];
    EXPECT_NE(told[0].back(), '\n');
    EXPECT_TRUE(entries().empty());
}

// Another process holds the journal's lock: "立即打印" waits for it only off the GUI thread and a
// bounded time, then refuses with words that say so; nothing is charged and no kept files stay.
TEST_F(ShareJournalTest, AHeldJournalLockRefusesThePaymentWithWordsAndLeavesNoFiles)
{
    journal = std::make_shared<MoneyJournal>(path, 200);
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    open(journalDeps());
    size_t pendingAfterClick = 0;
    controller->print();
    pendingAfterClick = work.pending();
    work.runAll();
    EXPECT_GE(pendingAfterClick, 1u) << "the click itself waited for nothing";
    EXPECT_NE(controller->note().find(MoneyJournal::faultWords(MoneyJournal::Fault::Busy)), std::string::npos)
        << controller->note();
    EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);
    EXPECT_TRUE(printing.charges().empty());
    EXPECT_FALSE(controller->printing());
    EXPECT_FALSE(KeptJobFiles(keptRoot()).any());

    ::close(fd);
    controller->print();
    work.runAll();
    EXPECT_EQ(view.settled, 1);
    EXPECT_EQ(printing.charges().size(), 1u);
}

// The service's answer about each trade, as the test decides it: a trade named in `paid` is
// paid (the fake marks it so), any other is still waiting.
struct TradeAnswers {
    std::set<std::string> paid;
};

void answerTrades(fakes::FakeHttpServer& server, FakePrintingService& printing, std::shared_ptr<TradeAnswers> answers,
                  fakes::FakeHttpServer::Handler paySee)
{
    printing.setQrConfirmAfter(0);
    server.handle(FakePrintingService::kPaySee, [paySee, answers](const fakes::RecordedRequest& r) {
        if (answers->paid.count(r.param("out_trade_no"))) return paySee(r);
        return Reply::refused(FakePrintingService::kPendingCode, "等待支付");
    });
}

// As answerTrades, with no trade paid yet.
std::shared_ptr<TradeAnswers> answeredTrades(fakes::FakeHttpServer& server, FakePrintingService& printing,
                                             fakes::FakeHttpServer::Handler paySee)
{
    auto answers = std::make_shared<TradeAnswers>();
    answerTrades(server, printing, answers, std::move(paySee));
    return answers;
}

// A window closed while its code still waits, or while its payment's outcome is unknown, hands
// the trade to this run's look, never drops it: the look asks it when it is due and, once it is
// paid, tells the user and reopens the job.
TEST_F(ShareJournalTest, ATradeOfAClosedWindowIsAskedAboutByTheNextLook)
{
    const auto realPaySee = server.handler(FakePrintingService::kPaySee);
    for (const bool unknown : {false, true}) {
        SCOPED_TRACE(unknown ? "closed with the payment unknown" : "closed unpaid");
        startOver();
        auto answers = answeredTrades(server, printing, realPaySee);
        if (unknown) view.payWindow = [](const PayRequest&) { return PayEnd::Unknown; };
        const std::string trade = firstCode();
        ASSERT_TRUE(only());
        const std::string id = only()->id;
        // Closing gives nothing up: nothing is asked.
        EXPECT_EQ(controller->leaveState(), ShareController::Leave::Free);
        controller.reset();
        work.runAll();
        ASSERT_TRUE(journal->get(id)) << "never dropped with the window";

        JobResume::Deps d = resumeDeps();
        d.claim = nullptr;  // this run's own holds
        int64_t now = std::time(nullptr);
        d.now = [&now] { return now; };
        JobResume look(d);
        const size_t polls = server.requestCount(FakePrintingService::kPaySee);
        EXPECT_TRUE(look.watch(user).empty()) << "still waiting";
        EXPECT_EQ(server.requestCount(FakePrintingService::kPaySee), polls + 1);
        EXPECT_TRUE(told.empty()) << told[0];
        answers->paid.insert(trade);
        EXPECT_TRUE(look.watch(user).empty()) << "not due yet";
        now += MoneyMatter::kAskEverySeconds;
        auto jobs = look.watch(user);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0]->strMoneyEntry, id);
        EXPECT_EQ(journal->get(id)->state, State::PaidNotConfirmed);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(trade), std::string::npos) << told[0];
        KeptJobFiles::settle(*jobs[0]);
        journal->remove(id);
    }
}

// One QR payment prints the job once, whichever answer comes first: a trade still called
// waiting beside an order the service confirms charged, or a first trade paid while a second
// code is on screen. The other trade, found paid later, is told with its number, never printed.
TEST_F(ShareJournalTest, OneQrPaymentPrintsOnceWhicheverAnswerComesFirst)
{
    const auto realPaySee = server.handler(FakePrintingService::kPaySee);
    for (const bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "the first trade paid while a second code shows" : "paid while called waiting");
        startOver();
        auto answers = answeredTrades(server, printing, realPaySee);
        const size_t chargesBefore = printing.charges().size();
        int prints = 0;
        const std::string first = firstCode();  // closed waiting
        std::string other;                      // the trade told later
        if (!reverse) {
            // The service has A paid, its answer still says waiting: the order is confirmed
            // charged by that payment.
            server.handle(FakePrintingService::kPaySee, [realPaySee](const fakes::RecordedRequest& r) {
                realPaySee(r);
                return Reply::refused(FakePrintingService::kPendingCode, "等待支付");
            });
            controller->print();
            work.runAll();
            answerTrades(server, printing, answers, realPaySee);
            EXPECT_EQ(view.payRequests.size(), 1u) << "no second code";
            prints += view.settled;
            KeptJobFiles::settle(*job);  // the send step printed it
            other = first;
        } else {
            // A second code B; A is paid while B shows and B's window closes waiting.
            view.payWindow = [&](const PayRequest& r) {
                answers->paid.insert(first);
                return RecordingView::pollWindow(r, 1);
            };
            controller->print();
            work.runAll();
            ASSERT_EQ(view.payRequests.size(), 2u);
            other = view.payRequests[1].outTradeNo;
            EXPECT_EQ(view.settled, 0);
        }
        controller.reset();
        work.runAll();

        JobResume::Deps d = resumeDeps();
        d.claim = nullptr;
        answers->paid.insert(first);
        told.clear();
        auto jobs = JobResume(d).jobsOf(user);
        ASSERT_EQ(jobs.size(), reverse ? 1u : 0u);
        if (reverse) {
            // A's reopened window prints the job; then B is paid too.
            job = jobs[0];
            view = RecordingView();
            open(journalDeps());
            controller->print();
            work.runAll();
            prints += view.settled;
            KeptJobFiles::settle(*job);
            controller.reset();
            work.runAll();
            answers->paid.insert(other);
            EXPECT_TRUE(told.empty()) << told[0];
            EXPECT_TRUE(JobResume(d).jobsOf(user).empty()) << "never printed again";
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(other), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("联系客服退款"), std::string::npos) << told[0];
        EXPECT_EQ(prints, 1);
        EXPECT_EQ(printing.charges().size(), chargesBefore + 1);
        EXPECT_TRUE(entries().empty());
    }
}

// A paid state read back from the journal is not the service's word: the trade is asked about
// first, and only its own "paid" reopens it; an answer naming another trade, or a trade the
// service never issued, reopens nothing and charges nothing.
TEST_F(ShareJournalTest, APaidTradeReadBackIsAskedAboutBeforeItIsUsed)
{
    struct Case {
        const char* name;
        std::function<Reply(const fakes::RecordedRequest&)> answer;
        bool reopens;
    };
    const Case cases[] = {
        {"the service says paid", [](const fakes::RecordedRequest&) { return Reply::refused(0, "支付成功"); }, true},
        {"paid, naming another trade",
         [](const fakes::RecordedRequest&) {
             return Reply::text(R"({"code":0,"data":{"out_trade_no":"T999999"}})", 200, "application/json");
         },
         false},
        {"a trade it never issued", [](const fakes::RecordedRequest&) { return Reply::refused(404, "交易不存在"); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        server.handle(FakePrintingService::kPaySee, c.answer);
        MoneyJournal::Entry e = leftEntry(State::PaidNotConfirmed, "PO-PAID");
        e.trade = "T1";
        const auto jobs = reopen(e);
        ASSERT_EQ(server.requests(FakePrintingService::kPaySee).size(), 1u);
        EXPECT_EQ(server.requests(FakePrintingService::kPaySee)[0].param("out_trade_no"), "T1");
        EXPECT_EQ(jobs.size(), c.reopens ? 1u : 0u);
        EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);
        EXPECT_TRUE(journal->get(e.id)) << "watched or reopened, never dropped";
    }
}

// A code past its validity that the service no longer answers about is asked once more, then told
// with its number and amount and dropped; a trade number no service gives is never asked about:
// the entry is told with what is known.
TEST_F(ShareJournalTest, ACodeLongPastItsValidityOrAnOddTradeIsToldNotWatchedForever)
{
    struct Case {
        const char* name;
        std::string trade;
        size_t polls;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"past its validity, the service silent", "T-OLD", 1, {"T-OLD", "3.00元", "过期"}},
        {"a trade number no service gives", "T\u202e12<b>", 0, {"PO-ODD", "无法恢复"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        server.handle(FakePrintingService::kPaySee,
                      [](const fakes::RecordedRequest&) { return Reply::text("<html>busy</html>", 502); });
        MoneyJournal::Entry e = leftEntry(State::QrShown, "PO-ODD");
        e.trade = c.trade;
        e.resume["pay"]["trade"] = c.trade;
        int64_t now = std::time(nullptr);
        e.when = now - JobResume::kQrValiditySeconds - MoneyMatter::kLastAskSeconds - 60;
        ASSERT_TRUE(journal->put(e));
        // Asked once more at the first look; told at the next one the service still said nothing.
        JobResume::Deps d = resumeDeps();
        d.now = [&now] { return now; };
        JobResume look(d);
        EXPECT_TRUE(look.jobsOf(user).empty());
        now += MoneyMatter::kAskEverySeconds;
        EXPECT_TRUE(look.watch(user).empty());
        EXPECT_EQ(server.requestCount(FakePrintingService::kPaySee), c.polls);
        // The first look may say the code is still being confirmed; the last tells what became of it.
        ASSERT_FALSE(told.empty());
        EXPECT_LE(told.size(), 2u);
        for (const std::string& word : c.words) EXPECT_NE(told.back().find(word), std::string::npos) << told.back();
        EXPECT_TRUE(entries().empty()) << "told once, then gone";
        EXPECT_FALSE(KeptJobFiles(keptRoot()).filesOf(e.id));
    }
}

// A reopened job is billed as the catcher billed it; copies, pages or paper no caught job can
// hold refuse the entry with words and the numbers, and nothing reaches the price or the printer.
TEST_F(ShareJournalTest, AReopenedJobIsBilledAsCaughtOrRefusedWithWords)
{
    struct Case {
        const char* name;
        int copies, pages, paper;
        int billing;  // -1: refused
    };
    const Case cases[] = {
        {"3 copies of 4 pages on A3", 3, 4, 2, 24},
        {"one page", 1, 1, 1, 1},
        {"negative copies", -7, 4, 1, -1},
        {"more copies than a job holds", JobCatch::kMaxCopies + 1, 1, 1, -1},
        {"negative pages", 2, -1, 1, -1},
        {"more pages than a job holds", 1, JobMoneyEntry::kMaxPages + 1, 1, -1},
        {"an unknown paper", 2, 4, 99, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        job->nCopies = c.copies;
        job->nPageNums = c.pages;
        job->nPaperSize = c.paper;
        const auto jobs = reopen(leftEntry(State::Unknown, "PO-BILL"));
        if (c.billing < 0) {
            EXPECT_TRUE(jobs.empty());
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find("PO-BILL"), std::string::npos) << told[0];
            EXPECT_NE(told[0].find("无效"), std::string::npos) << told[0];
            EXPECT_TRUE(entries().empty()) << "told, then gone";
            continue;
        }
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0]->nBillingPages, c.billing);
        EXPECT_EQ(jobs[0]->nCopies, c.copies);
    }
}

// A trade of an earlier run still waiting at the start is said once: a payment is being
// watched, with its number, so the user does not pay the job again; later looks say nothing.
TEST_F(ShareJournalTest, ATradeStillWaitingAtTheStartIsToldOnceAsWatched)
{
    auto answers = answeredTrades(server, printing, server.handler(FakePrintingService::kPaySee));
    MoneyJournal::Entry e = leftEntry(State::QrShown, "PO-WAIT");
    e.trade = "T-WAIT";
    e.resume["pay"]["trade"] = "T-WAIT";
    JobResume::Deps d = resumeDeps();
    d.claim = nullptr;
    ASSERT_TRUE(journal->put(e));
    EXPECT_TRUE(JobResume(d).jobsOf(user).empty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("T-WAIT"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("请勿重复支付"), std::string::npos) << told[0];
    EXPECT_TRUE(journal->get(e.id)) << "still watched";
    EXPECT_TRUE(JobResume(d).jobsOf(user).empty());
    EXPECT_EQ(told.size(), 1u);
}

// A QR-paid job whose charge got no answer, left by an earlier run that said its window was
// closed: it reopens naming the trade in 元, and its buttons are the matter's offers. While the
// service says nothing about the trade, "重试" is not offered (the trade read back is not the
// service's word) and pressing it does nothing, greying nothing for good; the window's clock asks
// the trade again, and once the service calls it paid, "重试" confirms the same order and prints once.
TEST_F(ShareJournalTest, AReopenedQrChargeInDoubtFollowsTheOffersAndAsksItsTradeWhileOpen)
{
    // The earlier run: paid by QR code, the charge's answer lost (the service charged).
    printing.setQrConfirmAfter(0);
    const auto confirm = server.handler(FakePrintingService::kConfirmPrint);
    server.handle(FakePrintingService::kConfirmPrint, [confirm](const fakes::RecordedRequest& r) {
        Reply reply = confirm(r);
        return r.param("pay_type") == "1" ? Reply::empty() : reply;
    });
    const std::string trade = firstCode();
    ASSERT_EQ(controller->matter()->charge(), MoneyMatter::Charge::NoAnswer);
    ASSERT_TRUE(only());
    MoneyJournal::Entry left = *only();
    server.handle(FakePrintingService::kConfirmPrint, confirm);
    ASSERT_EQ(printing.charges().size(), 1u);
    controller.reset();
    work.runAll();

    // The next start finds it as the kill left it, its window closed.
    fs::remove(path);
    left.id = MoneyJournal::newId();
    left.resume["matter"]["window_closed"] = true;
    ASSERT_TRUE(KeptJobFiles(keptRoot()).keep(left.id, (home / "jobs/job1").string(), ""));
    // The service says nothing about the trade to the look and to the window's first ask.
    const auto paySee = server.handler(FakePrintingService::kPaySee);
    auto held = std::make_shared<int>(2);
    server.handle(FakePrintingService::kPaySee, [paySee, held](const fakes::RecordedRequest& r) {
        if ((*held)-- > 0) return Reply::empty();
        return paySee(r);
    });
    view = RecordingView();
    reopenInWindow(left);
    for (const std::string& word : {trade, std::string("元"), left.order})
        EXPECT_NE(controller->note().find(word), std::string::npos) << controller->note();
    EXPECT_FALSE(controller->mainChoice()) << "the trade read back is asked first";
    EXPECT_FALSE(controller->mainEnabled());
    EXPECT_EQ(controller->mainLabel(), "重试");
    EXPECT_EQ(controller->sideChoice(), ShareController::Choice::CheckLater);
    const size_t confirms = server.requestCount(FakePrintingService::kConfirmPrint);
    controller->print();
    work.runAll();
    EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), confirms) << "a choice not offered is never sent";
    EXPECT_FALSE(controller->printing()) << "nothing waits: the window is not greyed for good";

    // The window's clock: due a minute later, the trade is asked again and the service answers.
    const size_t asked = server.requestCount(FakePrintingService::kPaySee);
    controller->tick(std::time(nullptr) + MoneyMatter::kAskEverySeconds);
    work.runAll();
    EXPECT_EQ(server.requestCount(FakePrintingService::kPaySee), asked + 1);
    ASSERT_EQ(controller->mainChoice(), ShareController::Choice::Retry);
    EXPECT_TRUE(controller->mainEnabled());
    controller->print();
    work.runAll();
    EXPECT_EQ(view.settled, 1);
    const auto sent = server.requests(FakePrintingService::kConfirmPrint);
    ASSERT_EQ(sent.size(), confirms + 1);
    EXPECT_EQ(sent.back().param("order_id"), left.order);
    EXPECT_EQ(printing.charges().size(), 1u) << "the same order, charged once";
}

// A charge read back from the journal is not the service's word: "重试" confirms the same order
// first, and a service that does not know it prints nothing.
TEST_F(ShareJournalTest, AChargeReadBackIsConfirmedBeforeItPrints)
{
    MoneyJournal::Entry e = leftEntry(State::PaidNotConfirmed, "PO-NEVER");
    e.resume["charged"] = true;
    reopenInWindow(e);
    ASSERT_EQ(controller->mainChoice(), ShareController::Choice::Retry);
    controller->print();
    work.runAll();
    EXPECT_EQ(view.settled, 0);
    ASSERT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 1u);
    EXPECT_EQ(server.requests(FakePrintingService::kConfirmPrint)[0].param("order_id"), "PO-NEVER");
    EXPECT_NE(controller->note().find("订单不存在"), std::string::npos) << controller->note();
    EXPECT_TRUE(printing.charges().empty());
    ASSERT_TRUE(only());
    EXPECT_EQ(only()->state, State::PaidNotConfirmed) << "still the user's to settle";
}

// Two entries naming one trade (a crafted or copied journal): the trade is never used, by either
// job; each is told with its number, and neither job is reopened or charged.
TEST_F(ShareJournalTest, ATradeInTwoEntriesIsToldAndNeverUsed)
{
    server.handle(FakePrintingService::kPaySee, [](const fakes::RecordedRequest&) { return Reply::refused(0, "支付成功"); });
    for (const char* order : {"PO-ONE", "PO-TWO"}) {
        MoneyJournal::Entry e = leftEntry(State::QrShown, order);
        e.trade = "T-TWICE";
        e.resume["pay"]["trade"] = "T-TWICE";
        ASSERT_TRUE(journal->put(e));
    }
    EXPECT_TRUE(JobResume(resumeDeps()).jobsOf(user).empty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("T-TWICE"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("另一笔支付记录"), std::string::npos) << told[0];
    EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);
    EXPECT_TRUE(entries().empty()) << "told, then gone";
}

// An entry whose kept files are gone is told at the first look, and its open trade is still
// watched: paid later, it is told as a payment to claim; the job is never reopened.
TEST_F(ShareJournalTest, AnEntryWhoseFilesAreGoneIsToldAndItsTradeStillWatched)
{
    auto paid = std::make_shared<bool>(false);
    server.handle(FakePrintingService::kPaySee, [paid](const fakes::RecordedRequest&) {
        return *paid ? Reply::refused(0, "支付成功") : Reply::refused(FakePrintingService::kPendingCode, "等待支付");
    });
    MoneyJournal::Entry e = leftEntry(State::QrShown, "PO-LOST", false);
    e.trade = "T-LOST";
    e.resume["pay"]["trade"] = "T-LOST";
    ASSERT_TRUE(journal->put(e));
    JobResume::Deps d = resumeDeps();
    int64_t now = std::time(nullptr);
    d.now = [&now] { return now; };
    JobResume look(d);
    EXPECT_TRUE(look.jobsOf(user).empty());
    ASSERT_EQ(told.size(), 1u);
    for (const char* word : {"PO-LOST", "打印文件已不在", "T-LOST"})
        EXPECT_NE(told[0].find(word), std::string::npos) << told[0];
    ASSERT_TRUE(journal->get(e.id)) << "its trade is still watched";

    *paid = true;
    now += MoneyMatter::kAskEverySeconds;
    EXPECT_TRUE(look.watch(user).empty());
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[1].find("T-LOST"), std::string::npos) << told[1];
    EXPECT_NE(told[1].find("联系客服退款"), std::string::npos) << told[1];
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(server.requestCount(FakePrintingService::kConfirmPrint), 0u);
}

// A job's code request may charge the job: its entry says so before it leaves, and an answer
// cut after the service charged leaves it in doubt; "重试" asks for a code of the same order
// again, which the service answers "charged": one charge, one print.
TEST_F(ShareJournalTest, ACodeRequestAnsweredChargedWithItsAnswerCutChargesAndPrintsOnce)
{
    // The order is paid by an earlier trade of its own: the code request charges it.
    open(journalDeps());
    choosePersonalQr();
    Json::Value ledger = printing.ledger();
    ledger["orders"][job->strOrderId]["qr_paid"] = true;
    printing.restoreLedger(ledger);
    std::vector<MoneyJournal::Entry> atRequest;
    const auto confirm = server.handler(FakePrintingService::kConfirmPrint);
    auto cut = std::make_shared<bool>(true);
    server.handle(FakePrintingService::kConfirmPrint, [&, confirm, cut](const fakes::RecordedRequest& r) {
        atRequest = entries();
        Reply reply = confirm(r);
        return std::exchange(*cut, false) ? Reply::empty() : reply;
    });
    controller->print();
    work.runAll();
    ASSERT_EQ(atRequest.size(), 1u) << "written before it left";
    EXPECT_EQ(atRequest[0].state, State::InFlight);
    EXPECT_EQ(printing.charges().size(), 1u);
    EXPECT_TRUE(view.payRequests.empty());
    EXPECT_EQ(view.settled, 0);
    ASSERT_EQ(controller->mainChoice(), ShareController::Choice::Retry);
    EXPECT_NE(controller->note().find("可能已经扣费"), std::string::npos) << controller->note();
    ASSERT_TRUE(only());
    EXPECT_EQ(only()->state, State::Unknown);

    controller->print();  // "重试"
    work.runAll();
    EXPECT_EQ(view.settled, 1);
    const auto sent = server.requests(FakePrintingService::kConfirmPrint);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].param("order_id"), sent[0].param("order_id"));
    EXPECT_EQ(sent[1].param("pay_type"), sent[0].param("pay_type"));
    EXPECT_EQ(printing.charges().size(), 1u);
    server.handle(FakePrintingService::kConfirmPrint, confirm);
}

}  // namespace
