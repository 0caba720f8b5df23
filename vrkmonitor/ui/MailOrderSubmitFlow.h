#pragma once
// The mail-order window's submit: checks, the upload with the progress window, then the order's
// money, which is one money matter (every trade opened for the order, the order request, what the
// user decided): the flow hands the matter what happens (a code shown, the pay window's end, the
// order's answer, the user's buttons) and carries out what it returns (journal writes off the GUI
// thread, a code asked for and shown, paySee about a trade, the order request, words to tell).
// The window keeps the choices and draws the matter: locked with the trade number while money is
// at stake, a question before a request that may repeat an order, and before closing over it.
// The upload and the requests run on a worker thread this object owns; when the window goes, the
// worker is cancelled and joined first. resume() reopens what a former run left after that
// user's login; QR trades it showed are watched (MailOrderTradeWatch).
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "BackgroundWorker.h"
#include "MoneyMatter.h"
#include "cloud/COss.h"
#include "cloud/MailOrderJournal.h"
#include "cloud/MailOrderSubmit.h"
#include "cloud/MailOrderTradeWatch.h"
#include "cloud/ShareApi.h"
#include "cloud/ShareView.h"
#include "core/OpenPayments.h"

class CCloudModeDlg_LargeFile;
class CCloudSuccess;
class CUITimeProcess;
class QMessageBox;
class QTimer;

class MailOrderSubmitFlow : public QObject, public OpenPayments::Matter {
    Q_OBJECT
public:
    // Makes the flow a child of the window and its submit handler.
    static MailOrderSubmitFlow* install(CCloudModeDlg_LargeFile& dialog, COss::Options oss = COss::Options::fromConfig());
    // Cancels the running step and joins its worker.
    ~MailOrderSubmitFlow() override;

    void submit();
    // After the login: tells what a former run left to be told and reopens the oldest order it left
    // unsettled, locked; the QR trades it showed are asked about now and watched from then on.
    void resume();
    // The window's close guard: true when it may close now.
    bool mayClose();
    // Tests shorten the wait for the paying answers (the order, the pay polls).
    void setOrderTimeout(int ms) { m_orderTimeoutMs = ms; }
    // Tests: how often watched trades are asked about, and the clock (seconds since the epoch)
    // that tells when their codes have expired.
    void setWatchInterval(int ms);
    void setClock(std::function<int64_t()> now) { m_now = std::move(now); }
    // A round of questions about watched trades is under way.
    bool watching() const { return m_watchRound || m_resumePending; }
    const MailOrderTradeWatch& watch() const { return m_watch; }

    // A QR payment made for this order whose order is not made yet; "" when none.
    std::string paidTrade() const;
    CUITimeProcess* progressWindow() const { return m_progress; }
    bool busy() const { return m_busy; }
    // The last order request went out and no answer came.
    bool orderUnknown() const { return m_matter && m_matter->charge() == MoneyMatter::Charge::NoAnswer; }
    // The trade whose payment is not known (no poll found it paid, and no code is on screen); "" when none.
    std::string unknownTrade() const;
    const MoneyMatter* matter() const { return m_matter ? &*m_matter : nullptr; }

    // OpenPayments::Matter
    std::optional<OpenPayments::Clock::time_point> answerDue() const override;
    // Nothing: what is open is in the journal already.

signals:
    // The order notice is up (tests and screenshots).
    void noticeShown(CCloudSuccess* notice);

private:
    using Action = MoneyMatter::Action;
    MailOrderSubmitFlow(CCloudModeDlg_LargeFile& dialog, COss::Options oss);
    void uploadDone(const std::optional<std::string>& documentId);
    // The uploaded order becomes a matter and is submitted.
    void startMatter();
    // "提交" again over a matter at stake: what the matter offers.
    void resubmit();
    // Carries out what the matter returned, in order.
    void run(MoneyMatter::Actions actions);
    void carryOut(const Action& a);
    void askCode(int payType);
    void askTrade(const std::string& trade);
    void showPayWindow(const std::string& trade);
    void payWindowEnded(const std::string& trade, PayEnd end);
    void sendOrder(const std::string& trade);
    void orderAnswered(const MailOrderSubmit::Order& result);
    // After the order's answer: the notice, or the window locked with what is at stake.
    void drawAnswer();
    void showNotice();
    // The matter's words with its choices as buttons; the window's "取消" does nothing.
    void offerChoices();
    // A box with the matter's offers as buttons in its order; dismissible adds the window's "取消".
    QMessageBox* offerBox(const std::string& text, bool dismissible);
    void choose(MoneyMatter::Choice choice);
    // The matter's close question: its own answers.
    void closeQuestion();
    // What the matter told is read before the window goes.
    void closeAfterTold();
    // A box the matter told; its id goes back to the matter once the user closed it.
    void showTell(const Action& a);
    // After an answer that left the window waiting for nothing: the window is the user's again,
    // locked with the matter's words while something is at stake.
    void noteAfterAnswer();
    QMessageBox* warn(const std::string& text);
    void recordUnorderedPayment();
    // The user reads the text, then the window ends.
    void tellAndClose(const std::string& text);
    void closeWindow();
    void write(MailOrderJournal::Task task);
    void resumeShown(const MailOrderJournal::Start& start);
    // The window takes a watched matter over as its own, with the boxes of its round.
    void adopt(const MailOrderTradeWatch::Verdict& v);
    void watchRound(bool atStart);
    // The boxes of watched matters the user closed go back to their matters (off the GUI thread).
    void toldRound();
    void watchAnswered(const std::vector<MailOrderTradeWatch::Verdict>& verdicts, bool atStart);
    // The window is busy with an order of its own (or one it resumed).
    bool holdsOwnMatter() const;
    // Entries told and read leave the journal, written off the GUI thread.
    void forget(std::vector<std::string> ids);
    // The window shows the kept order, locked.
    void showKept();
    PayRequest payRequest(const std::string& trade, const std::string& payCodeUrl) const;
    // Greys the window, saying what it waits for.
    void setBusy(bool busy, const char* waitingFor = nullptr);
    void stopWorker();

    CCloudModeDlg_LargeFile& m_dialog;
    COss::Options m_ossOptions;
    CUITimeProcess* m_progress;
    MailOrderPlan m_plan;
    MailOrderKeptView m_view;
    MailOrderJournal m_journal;
    std::string m_documentId;
    std::optional<MoneyMatter> m_matter;  // the order's money, once submitted or resumed
    std::string m_payCodeUrl;             // the picture of the code the service gave last
    bool m_payWindowOpen = false;
    std::optional<PayEnd> m_payEnd;       // how the pay window ended: the answer to the matter's last ask
    std::vector<QPointer<QMessageBox>> m_tellBoxes;  // what the window's matter told, read before it goes
    std::map<std::string, std::vector<std::string>> m_closedTells;  // watched entry -> boxes closed, not yet heard
    bool m_closing = false;  // the close guard is asking the matter
    bool m_busy = false;
    OpenPayments::Clock::time_point m_orderDue;  // when the answer in flight is due at the latest
    bool m_leaving = false;  // the matter let the window close
    bool m_paymentRecorded = false;
    int m_orderTimeoutMs = 5000;
    MailOrderTradeWatch m_watch;
    QTimer* m_watchTimer;
    bool m_watchRound = false;
    bool m_resumePending = false;  // resume() reads the journal
    bool m_checkingKept = false;   // the window waits for the start's questions about kept trades
    std::function<int64_t()> m_now;
    QPointer<QMessageBox> m_waitBox;  // "wait for the answer", shown until it comes
    std::shared_ptr<COss> m_oss;  // the upload's, while it runs
    BackgroundWorker m_worker{this};
};
