#pragma once
// The money of one job in its window: the confirmation in flight or without an answer, the QR
// trades opened for the job (the one on screen, one to ask about again, earlier ones still
// watched), a charge known from an earlier run, and the journal entry that holds all of it, with
// the job's kept files, until the service settled it. The panel decides the steps and drives
// this; it makes no request of its own, and its journal writes are tasks run off the GUI thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AsyncResult.h"
#include "JobMoneyEntry.h"
#include "JobMoneyWriter.h"
#include "MoneyJournal.h"
#include "ShareApi.h"
#include "ShareView.h"
#include "core/CompanyInfo.h"
#include "core/OpenPayments.h"
#include "core/PrintJobInfo.h"

class JobMoney {
public:
    using State = MoneyJournal::State;
    using Async = AsyncRunner;

    // Money that may have moved for this job without the print being confirmed.
    enum class Owed {
        Nothing,
        Charging,          // a confirmation is in flight: its answer decides
        Unknown,           // a balance confirmation got no answer: it may have been charged
        PaidNotConfirmed,  // a QR payment went through, the print is not confirmed
        PayUnknown,        // the pay window's last poll got no answer: it may have been paid
        Charged,           // reopened charged and not printed
    };

    // A QR payment whose last poll said not paid yet: the user may still pay it on the phone, so
    // it is asked about again before any new payment for this job.
    struct OpenTrade {
        PayRequest pay;
        PrinterInfo device;
        int type = 1;
    };

    // No journal: nothing is written (a quiet job, or a test that does not look).
    JobMoney(std::shared_ptr<MoneyJournal> journal, std::string keptRoot, std::string userId, PrintJobPtr job,
             Async async);
    // What the window leaves open is watched from then on like an entry of an earlier run.
    ~JobMoney();
    JobMoney(const JobMoney&) = delete;
    JobMoney& operator=(const JobMoney&) = delete;

    // The account the entry names; set by the panel.
    void setAccount(std::function<const CompanyInfo*()> account) { m_account = std::move(account); }

    Owed owed() const;
    // Runs journal work off the GUI thread, counted: the program's end waits while any is out, so
    // an answer that came is in the entry before the program goes.
    const Async& async() const { return m_async; }
    bool writing() const { return *m_writesOut > 0; }
    // The choice stays as it is: a payment arrived, or its outcome or the charge's is unknown.
    bool locked() const { return !paidTrade.empty() || unanswered || payUnknown || charged; }
    // What to ask before leaving with money owed: what was paid, under which number, and what the
    // user can do.
    std::string leaveQuestion() const;
    // The user left anyway: the numbers go to the log as an error and the entry goes; a trade of
    // unknown outcome stays, watched like that of any closed window.
    void abandon();

    // The journal. recorder() makes the write of the entry in its state now (keeping the job's
    // files first), to run with the request it precedes; update() writes it on its own.
    JobMoneyWriter::Task recorder(State state, const std::string& what);
    void update(State state, const std::string& what);
    // The service settled it: entry and files go.
    void settleEntry(const char* why);
    // The service knows no such order: the entry goes, the files stay while the window may print.
    void releaseRefused(const std::string& why);
    void logDoubt(const std::string& what) const;
    bool hasEntry() const { return !m_entryId.empty(); }
    const std::string& entryId() const { return m_entryId; }
    // A write of the entry went through.
    void written() { m_entryWritten = m_entryWritten || !m_entryId.empty(); }

    // A code is to show: its trade goes in the entry, and an earlier trade of the job, still
    // watched, learns its number. The task writes both.
    JobMoneyWriter::Task codeRecorder(const PayRequest& pay);
    void codeShown() { m_earlierTrade.clear(); }
    // The job is charged: the entry stays until it is on paper, and the job's other trades learn
    // the order it printed under. The task writes both.
    JobMoneyWriter::Task chargedRecorder();
    // A trade still waiting stays watched beside a new code, in an entry of its own.
    void watchBeside(const PayRequest& pay);

    // Reopened from an entry an earlier run left: the state it ended in, and the words for it.
    void resumeFrom(const MoneyJournal::Entry& entry, const JobMoneyEntry& parts, const PayRequest& base);
    std::string resumedNote(const MoneyJournal::Entry& entry, const JobMoneyEntry& parts) const;

    // The state, driven by the panel.
    std::optional<PrinterInfo> printDevice;     // the device of the print under way
    std::string paidTrade;                      // a QR payment that went through
    bool retried = false;                       // its confirmation was already tried again
    bool charging = false;                      // a confirmation is in flight
    ConfirmQuery charge;                        // that confirmation
    OpenPayments::Clock::time_point chargeDue;  // when its answer is due at the latest
    // A balance confirmation whose answer did not come: the order stays current and the retry
    // sends this query again, never a new order.
    std::optional<ConfirmQuery> unanswered;
    // A QR payment whose pay window closed without knowing whether it was paid: the retry shows
    // the same trade again and asks about it.
    std::optional<PayRequest> payUnknown;
    std::optional<OpenTrade> lastUnpaid;
    std::optional<PayRequest> trade;  // the QR payment the entry is about
    int64_t amountFen = -1;           // the price of the print under way
    bool resumed = false;             // reopened from an earlier run's entry
    bool charged = false;             // reopened known charged: only the print is left
    bool sentBefore = false;          // its send had begun: the printer may have it

private:
    // How an entry of an earlier run reopens, as its money matter reads it back.
    enum class Reopened { Unanswered, PayUnknown, Paid, Charged, Sending };
    static Reopened reopenedAs(const MoneyJournal::Entry& entry, const JobMoneyEntry& parts, std::string& tradeNo);

    MoneyJournal::Entry entryNow(State state, const std::string& what) const;

    std::string m_userId;
    PrintJobPtr m_job;
    std::shared_ptr<int> m_writesOut = std::make_shared<int>(0);
    Async m_async;
    std::string m_keptRoot;
    std::function<const CompanyInfo*()> m_account;
    std::optional<JobMoneyWriter> m_writer;  // its writes, off the GUI thread
    std::string m_entryId;                   // this job's money in the journal
    std::string m_group;                     // the job's first entry: names every entry of it
    bool m_entryWritten = false;             // the entry is in the journal
    // The entry was settled while the window prints from its kept files: they stay until the
    // window ends or a new entry of the same id names them again.
    bool m_entryReleased = false;
    // Earlier trades of this job closed unpaid and replaced by a new code: still watched.
    std::vector<std::string> m_earlierEntries;
    std::string m_earlierTrade;  // the latest of them, told the next code's number
    Reopened m_reopened = Reopened::Unanswered;
};
