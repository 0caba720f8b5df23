#pragma once
// The money of one job in its window: one money matter holds every trade opened for the job, its
// charge and what the user decided, and its one journal entry (with the job's kept files) says
// all of it. This class feeds the matter the window's events and carries out what the matter
// asks: journal writes and pay polls off the GUI thread, the rest through the window's Hands.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "AsyncResult.h"
#include "JobMoneyEntry.h"
#include "JobMoneyWriter.h"
#include "MoneyJournal.h"
#include "MoneyMatter.h"
#include "ShareApi.h"
#include "ShareView.h"
#include "core/CompanyInfo.h"
#include "core/PrintJobInfo.h"

class JobMoney {
public:
    using Async = AsyncRunner;
    using Choice = MoneyMatter::Choice;

    // Money that may have moved for this job without the print being confirmed.
    enum class Owed {
        Nothing,
        Charging,          // a confirmation is in flight: its answer decides
        Unknown,           // a confirmation got no answer: it may have been charged
        PaidNotConfirmed,  // a QR payment went through, the print is not confirmed
        PayUnknown,        // a QR trade may have been paid: the service has not said
        Charged,           // charged and not printed (or its send may have printed)
    };

    // What the window does for the matter; each ends in the event named.
    class Hands {
    public:
        virtual ~Hands() = default;
        // confirmPrint for a pay code of payType, then codeShown() or codeRefused().
        virtual void askCode(int payType) = 0;
        // confirmPrint charging the job (with a paid trade, or the balance), then paid().
        virtual void sendPaying(const std::string& trade) = 0;
        // The pay window for a code, then payEnded().
        virtual void showCode(const PayRequest& pay) = 0;
        // The job is charged and the journal says it is being sent: it goes on to the printer.
        virtual void printJob() = 0;
        // A write the money waited for was refused: nothing moved.
        virtual void journalRefused(MoneyJournal::Fault fault) = 0;
        // Words for the user (a payment to claim, an expiry, a matter set aside).
        virtual void tell(const std::string& words) = 0;
        // The matter changed: the window draws it again.
        virtual void redraw() = 0;
    };

    // No journal: nothing is written (a quiet job, or a test that does not look).
    JobMoney(std::shared_ptr<MoneyJournal> journal, std::string keptRoot, std::string userId, PrintJobPtr job,
             Async async, ShareApi api, std::string token, Hands& hands);
    // A trade still open when the window ends is watched from then on by the next look.
    ~JobMoney();
    JobMoney(const JobMoney&) = delete;
    JobMoney& operator=(const JobMoney&) = delete;

    // The window's part of the entry: the account and the printer chosen.
    void setChoice(std::function<const CompanyInfo*()> account) { m_account = std::move(account); }

    // ---- the window's events ----
    // The print button: pays with a paid trade when there is one, else asks the open trades
    // first, then a code (payType 2, 3) or the balance (1).
    void submit(int payType, int64_t amountFen);
    void codeShown(const PayRequest& pay);
    void codeRefused(const std::string& why);
    void chargedForCode();
    void payEnded(const std::string& trade, PayEnd end);
    // The charging confirmation's answer.
    void paid(PayingAnswer::Outcome outcome, const std::string& why);
    void choose(Choice choice);
    // The user left anyway: what the matter does for it goes to the log.
    void abandon();
    // Reopened from an entry an earlier run left; false when it holds no matter.
    bool resumeFrom(const MoneyJournal::Entry& entry);
    // The service knows no such order (a resumed one): the matter ends, its entry goes, the job's
    // files stay while the window may print it under a new charge.
    void dropRefused(const std::string& why);

    // ---- state ----
    Owed owed() const;
    // The choice stays as it is: money may have moved.
    bool locked() const;
    // A charge is on its way: sent, or made and its send waiting for the journal.
    bool charging() const;
    bool resumed() const { return m_resumed; }
    bool mayHavePrinted() const;
    const MoneyMatter* matter() const { return m_matter ? &*m_matter : nullptr; }
    // The trade paid and not used yet, the trade of unknown outcome; "" when none.
    std::string paidTrade() const;
    std::string unknownTrade() const;
    // The pay code shown for a trade in this window, if any.
    std::optional<PayRequest> code(const std::string& trade) const;
    const std::string& entryId() const { return m_job->strMoneyEntry; }
    // What to ask before leaving with money owed.
    std::string leaveQuestion(const std::string& printer) const;
    // The words of a reopened job.
    std::string resumedNote(const std::string& printer) const;

    // A journal write is out: the program's end waits for it, so an answer that came is in the
    // entry before the program goes.
    bool writing() const { return *m_writesOut > 0; }

    std::optional<PrinterInfo> printDevice;  // the device of the print under way

private:
    MoneyMatter& ensureMatter();
    void run(MoneyMatter::Actions actions);
    void write(MoneyJournal::Entry entry);
    void remove();
    void ask(const std::string& trade);
    Json::Value payload() const;

    std::string m_userId;
    PrintJobPtr m_job;
    Async m_async;
    std::shared_ptr<int> m_writesOut = std::make_shared<int>(0);
    Async m_journalAsync;  // m_async, counted in m_writesOut
    ShareApi m_api;
    std::string m_token;
    Hands& m_hands;
    std::string m_keptRoot;
    std::function<const CompanyInfo*()> m_account;
    std::optional<JobMoneyWriter> m_writer;  // its writes, off the GUI thread
    std::optional<MoneyMatter> m_matter;
    std::map<std::string, PayRequest> m_codes;  // codes shown in this window
    std::string m_lastCode;                     // the newest of them, kept in the entry
    bool m_inJournal = false;                   // the entry is (or is being) written
    // The entry went while the window may still print from the job's kept files: they go with
    // the window unless the job goes on to the printer.
    bool m_filesLeft = false;
    bool m_resumed = false;
    bool m_handedOver = false;  // charged and gone on to the printer: the send step settles it
    bool m_leaving = false;     // abandon(): what the matter tells goes to the log only
    std::string m_id;           // the entry's id, kept when a refused matter ends and another begins
};
