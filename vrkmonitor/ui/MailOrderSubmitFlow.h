#pragma once
// The mail-order window's submit: checks, the upload with the progress window, then the payment
// (balance, or the QR pay window polling the order's trade) and the order, and the order notice.
// The upload and the requests run one after the other on a worker thread this object owns; their
// results come back to it on the GUI thread. When the window goes, the worker is cancelled and
// joined first. The order is sent once per submit; while it is in flight the window waits for
// its answer. A paid order that could not be created keeps the window open with the trade number,
// its choices locked, and a retry that sends the same order again; after an answer that did not
// come, the retry asks first, and closing the window asks first. A pay window whose last poll got
// no answer leaves the payment unknown: the window stays locked with the trade number, and the
// retry asks about the same trade again.
// Every order request and every QR code is in the money journal before it leaves or shows, and
// the entry follows each answer until the order is settled and the user saw it; resume() reopens
// what a former run left, locked, after that user's login. QR trades a former run showed are
// watched (MailOrderTradeWatch): asked at the start and now and then while the window runs.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BackgroundWorker.h"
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

    const std::string& paidTrade() const { return m_paidTrade; }
    CUITimeProcess* progressWindow() const { return m_progress; }
    bool busy() const { return m_busy; }
    // The last order request went out and no answer came.
    bool orderUnknown() const { return m_orderUnknown; }
    // The trade whose payment is unknown (the pay window's last poll got no answer); "" when none.
    std::string unknownTrade() const { return m_payUnknown ? m_payUnknown->outTradeNo : std::string(); }

    // OpenPayments::Matter
    std::optional<OpenPayments::Clock::time_point> answerDue() const override;
    // Nothing: what is open is in the journal already.

signals:
    // The order notice is up (tests and screenshots).
    void noticeShown(CCloudSuccess* notice);

private:
    MailOrderSubmitFlow(CCloudModeDlg_LargeFile& dialog, COss::Options oss);
    void uploadDone(const std::optional<std::string>& documentId);
    void pay();
    void showPayWindow(const PayRequest& request);
    void payWindowEnded(const PayRequest& request, PayEnd end);
    void order();
    void orderDone(const MailOrderSubmit::Order& result);
    void showNotice();
    void askResend();
    QMessageBox* warn(const std::string& text);
    // A yes/no question over the window; yes runs onYes.
    void ask(const QString& text, std::function<void()> onYes);
    void recordUnorderedPayment();
    // The order is settled: the user reads the text, then the entry goes and the window ends.
    void tellAndClose(const std::string& text);
    // Journal writes that follow an answer, run off the GUI thread in the order made.
    void record(MoneyJournal::State state, const std::string& orderId = {});
    void write(MailOrderJournal::Task task);
    // Before the money moves: when the entry could not be written, nothing is sent and the user is
    // told why.
    bool noteBeforeSending(MoneyJournal::Written written);
    // The order's amount as its pay method shows it.
    std::string amountText() const;
    void resumeShown(const MailOrderJournal::Start& start);
    void resumeKept(const MailOrderKept& kept);
    // The window takes the kept order over as its own.
    void adopt(const MailOrderKept& kept);
    // Asks the service about every watched trade, off the GUI thread; at the start an answer
    // that says nothing reopens the trade locked, as it ended.
    void watchRound(bool atStart);
    void watchAnswered(const std::vector<MailOrderTradeWatch::Verdict>& verdicts, bool atStart);
    // The window is busy with an order of its own (or one it resumed).
    bool holdsOwnMatter() const;
    // Entries told and read leave the journal, written off the GUI thread.
    void forget(std::vector<std::string> ids);
    // The window shows the kept order, locked.
    void showKept();
    PayRequest payRequest(const std::string& trade, const std::string& payCodeUrl) const;
    // The user closes the window over an open matter and said yes: the log keeps the numbers.
    void giveUp();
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
    std::string m_trade;      // the QR trade of this order; one order never gets a second
    std::string m_paidTrade;  // a QR payment that went through, its order not yet created
    bool m_busy = false;
    bool m_ordering = false;      // an order request is in flight
    bool m_orderUnknown = false;  // the last one got no answer
    OpenPayments::Clock::time_point m_orderDue;  // when the answer in flight is due at the latest
    std::optional<PayRequest> m_payUnknown;     // a payment whose outcome no poll settled
    bool m_leaving = false;       // the user chose to close with the payment unordered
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
