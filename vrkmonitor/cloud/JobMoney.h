#pragma once
// The money of one job in its window: one money matter holds every trade opened for the job, its
// charge and what the user decided, and its one journal entry (with the job's kept files) says
// all of it. This class feeds the matter the window's events and carries out what the matter
// asks: journal writes and pay polls off the GUI thread, the rest through the window's Hands.
// The window's buttons, notes and boxes are the matter's (offers(), words(), its tells); an entry
// still open when the window ends goes to the look (JobResume), with the boxes not yet closed.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    // What the window does for the matter; each ends in the event named.
    class Hands {
    public:
        virtual ~Hands() = default;
        // confirmPrint of the order for a pay code of payType, then codeShown(), codeRefused(),
        // codeLost() or chargedForCode().
        virtual void askCode(const std::string& order, int payType) = 0;
        // confirmPrint of the order charging it (with the paid trade, or the balance), or
        // confirming a charge read back; then payingAnswer().
        virtual void sendPaying(const std::string& order, const std::string& trade) = 0;
        // The pay window for a code, then payEnded(); hideCode() closes it.
        virtual void showCode(const PayRequest& pay) = 0;
        virtual void hideCode() = 0;
        // The journal says the job is being sent: it goes on to the printer.
        virtual void printJob() = 0;
        // A box with the matter's words; closed() once the user closed it.
        virtual void tell(const std::string& words, std::function<void()> closed) = 0;
        // The matter let the window go (set aside, or closed with nothing at stake).
        virtual void closeWindow() = 0;
        // The matter changed: the window draws it again.
        virtual void redraw() = 0;
    };

    // No journal: nothing is written (a quiet job, or a test that does not look).
    JobMoney(std::shared_ptr<MoneyJournal> journal, std::string keptRoot, std::string userId, PrintJobPtr job,
             Async async, ShareApi api, std::string token, Hands& hands);
    // The window ends: the matter hears it, and an entry that stays goes to the look once the
    // window's writes are done, with the boxes not closed yet.
    ~JobMoney();
    JobMoney(const JobMoney&) = delete;
    JobMoney& operator=(const JobMoney&) = delete;

    // The window's part of the entry: the account and the printer chosen.
    void setChoice(std::function<const CompanyInfo*()> account) { m_account = std::move(account); }

    // ---- the window's events ----
    // The order as the window now prices it (its number is the job's): basis names it (order,
    // account and printer).
    void orderChanged(const std::string& basis, int64_t amountFen);
    // The print button on that order: payType 1 the balance, 2 or 3 a pay code.
    void submit(int payType, int64_t amountFen, const std::string& basis);
    void codeShown(const PayRequest& pay);
    void codeRefused(const std::string& why);
    void codeLost(const std::string& why);
    void chargedForCode();
    void payEnded(const std::string& trade, PayEnd end);
    // The charging (or confirming) request's answer.
    void payingAnswer(PayingAnswer::Outcome outcome, const std::string& why);
    // A button the matter offers; anything else is not sent to it.
    void choose(Choice choice);
    // The user leaves anyway, after the matter's close question: its boxes go to the look.
    void leave();
    // Reopened from an entry an earlier look handed on; false when it holds no matter.
    bool resumeFrom(const MoneyJournal::Entry& entry);
    // The window's clock (seconds since the epoch): open trades are asked when the matter says
    // they are due.
    void tick(int64_t now);

    // ---- state ----
    const MoneyMatter* matter() const { return m_matter ? &*m_matter : nullptr; }
    bool offered(Choice choice) const;
    // A request or a journal write the money waits for is out.
    bool waiting() const;
    // What closing would ask now (the matter's words), without asking it; "" when the window may
    // close at once.
    std::string closeQuestion() const;
    bool resumed() const { return m_resumed; }
    // The pay code shown for a trade in this window, if any.
    std::optional<PayRequest> code(const std::string& trade) const;
    const std::string& entryId() const { return m_job->strMoneyEntry; }
    // A journal write is out: the program's end waits for it, so an answer that came is in the
    // entry before the program goes.
    bool writing() const;

    std::optional<PrinterInfo> printDevice;  // the device of the print under way

private:
    struct Track;  // the window's journal writes, and what runs once they are done
    MoneyMatter& ensureMatter();
    void run(MoneyMatter::Actions actions);
    void carryOut(MoneyMatter::Action& a);
    void told(const std::string& tellId);
    void logDoubt(const std::string& why) const;
    void write(MoneyJournal::Entry entry);
    void remove();
    void ask(const std::string& trade);
    Json::Value payload() const;

    std::string m_userId;
    PrintJobPtr m_job;
    Async m_async;
    std::shared_ptr<Track> m_track;
    Async m_journalAsync;  // m_async, counted in m_track
    ShareApi m_api;
    std::string m_token;
    Hands& m_hands;
    std::string m_keptRoot;
    std::function<const CompanyInfo*()> m_account;
    std::optional<JobMoneyWriter> m_writer;  // its writes, off the GUI thread
    std::optional<MoneyMatter> m_matter;
    std::map<std::string, PayRequest> m_codes;  // codes shown in this window
    std::string m_lastCode;                     // the newest of them, kept in the entry
    std::map<std::string, std::string> m_boxes;  // tells on screen, by id: their words
    std::vector<std::pair<std::string, std::string>> m_unshown;  // tells of a window being left
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_inJournal = false;  // the entry is (or is being) written
    bool m_resumed = false;
    bool m_handedOver = false;  // charged and gone on to the printer: the send step settles it
    bool m_leaving = false;     // the window is going: its tells wait for the look
    std::string m_id;           // the entry's id
};
