#include "MailOrderSubmitFlow.h"

#include <QMessageBox>
#include <algorithm>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <ctime>

#include "CCloudModeDlg_LargeFile.h"
#include "CCloudSuccess.h"
#include "BackgroundCall.h"
#include "CUITimeProcess.h"
#include "MessageBox.h"
#include "PlainText.h"
#include "Money.h"
#include "log.h"
#include "toolkit.h"
#include "cloud/PayPollController.h"
#include "ui/CThirdPayDlg.h"

namespace {

using State = MoneyJournal::State;
using Charge = MoneyMatter::Charge;
using Choice = MoneyMatter::Choice;
using Do = MoneyMatter::Action::Do;

constexpr const char* kCloudPaySee = "/cloud_order/paySee";
constexpr const char* kWaitForOrder = "订单正在提交，请等待服务器答复后再关闭窗口。";
constexpr const char* kJournalUnread =
    "支付记录暂时无法读取（正被另一个程序使用或无法打开），之前未确认的支付将在下次打开本窗口时处理。";
// How often watched trades are asked about while the window runs.
constexpr int kWatchIntervalMs = 60000;
// What the greyed window waits for.
constexpr const char* kUploading = "正在上传文件，请稍候…";
constexpr const char* kOpeningPay = "正在生成支付二维码，请稍候…";
constexpr const char* kOrdering = "正在提交订单，请稍候…";
constexpr const char* kPaying = "正在等待扫码支付…";
constexpr const char* kCheckingPay = "正在查询支付结果，请稍候…";
constexpr const char* kCheckingKept = "正在查询上次未完成的支付，请稍候…";

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

PayingAnswer::Outcome outcomeOf(PayEnd end)
{
    switch (end) {
        case PayEnd::Paid: return PayingAnswer::Outcome::Done;
        case PayEnd::Unpaid: return PayingAnswer::Outcome::Refused;
        default: break;
    }
    return PayingAnswer::Outcome::Unknown;
}

}  // namespace

MailOrderSubmitFlow* MailOrderSubmitFlow::install(CCloudModeDlg_LargeFile& dialog, COss::Options oss)
{
    auto* flow = new MailOrderSubmitFlow(dialog, std::move(oss));
    dialog.setSubmitHandler([flow](CCloudModeDlg_LargeFile&) { flow->submit(); });
    dialog.setCloseGuard([flow] { return flow->mayClose(); });
    return flow;
}

MailOrderSubmitFlow::MailOrderSubmitFlow(CCloudModeDlg_LargeFile& dialog, COss::Options oss)
    : QObject(&dialog), m_dialog(dialog), m_ossOptions(std::move(oss)), m_progress(new CUITimeProcess(&dialog)),
      m_watchTimer(new QTimer(this)), m_now([] { return static_cast<int64_t>(std::time(nullptr)); })
{
    OpenPayments::instance().add(*this);
    m_watchTimer->setInterval(kWatchIntervalMs);
    connect(m_watchTimer, &QTimer::timeout, this, [this] { watchRound(false); });
}

void MailOrderSubmitFlow::setWatchInterval(int ms)
{
    m_watchTimer->setInterval(ms);
}

MailOrderSubmitFlow::~MailOrderSubmitFlow()
{
    OpenPayments::instance().remove(*this);
    // After a payment only the order request runs, and it logs its own outcome; a payment left
    // without an order and without a request is logged here (its entry stays in the journal).
    const bool orderInFlight = m_worker.busy();
    stopWorker();
    if (!orderInFlight) recordUnorderedPayment();
}

void MailOrderSubmitFlow::recordUnorderedPayment()
{
    if (m_paymentRecorded || !m_matter || !m_matter->atStake()) return;
    const std::string unknown = unknownTrade();
    const std::string trade = unknown.empty() ? paidTrade() : unknown;
    if (trade.empty() && !orderUnknown()) return;
    m_paymentRecorded = true;
    // What the user may have to claim: the order, the trade and the amount.
    const char* order = orderUnknown() ? "sent, no answer: it may exist" : "none";
    const char* paid = unknown.empty() ? "paid" : "of unknown outcome: it may have been paid";
    LOG_ERROR("Mail-order window of user %s closed with its order unsettled: order %s, trade %s%s%s, amount %s (%s).",
              m_plan.user.strUserId.c_str(), order, trade.empty() ? "none (balance)" : trade.c_str(),
              trade.empty() ? "" : " ", trade.empty() ? "" : paid, money::formatFen(m_plan.amount).c_str(),
              MailOrderSubmit::payMethodName(m_plan.payType));
}

std::string MailOrderSubmitFlow::paidTrade() const
{
    if (!m_matter || m_matter->charge() == Charge::Made) return {};
    // The trade the order request was sent with (its payment is why it was sent), else one paid and unused.
    if (!m_matter->chargeTrade().empty()) return m_matter->chargeTrade();
    for (const MoneyMatter::Trade& t : m_matter->trades())
        if (t.use == MoneyMatter::Use::Open && t.heard == MoneyMatter::Heard::Paid && !t.readBack) return t.number;
    return {};
}

std::string MailOrderSubmitFlow::unknownTrade() const
{
    if (!m_matter || m_payWindowOpen || !paidTrade().empty()) return {};
    const std::vector<std::string> open = m_matter->watched();
    return open.empty() ? std::string() : open.back();
}

std::optional<OpenPayments::Clock::time_point> MailOrderSubmitFlow::answerDue() const
{
    if (!m_matter || m_matter->charge() != Charge::InFlight) return std::nullopt;
    return m_orderDue;
}

bool MailOrderSubmitFlow::mayClose()
{
    if (m_leaving || !m_matter) return true;
    if (m_matter->waiting()) {
        if (!m_waitBox) m_waitBox = warn(kWaitForOrder);
        return false;
    }
    // The matter decides: it closes, or asks first with what is at stake.
    m_closing = true;
    run(m_matter->closeRequested());
    m_closing = false;
    if (m_matter->asking()) closeQuestion();
    // What stays watched is on record before the window goes.
    if (m_leaving) recordUnorderedPayment();
    return m_leaving;
}

void MailOrderSubmitFlow::closeQuestion()
{
    offerBox(m_matter->words() + "\n确定关闭吗？", false);
}



void MailOrderSubmitFlow::write(MailOrderJournal::Task task)
{
    // The journal's lock is waited for off the GUI thread; the task logs what failed. A write
    // made as the window goes still runs.
    runInBackground<MoneyJournal::Written>(this, std::move(task), [](MoneyJournal::Written) {});
}

void MailOrderSubmitFlow::stopWorker()
{
    if (m_oss) m_oss->cancel();
    m_worker.cancel();
    m_worker.join();
    m_oss.reset();
}

QMessageBox* MailOrderSubmitFlow::warn(const std::string& text)
{
    // Trade numbers are checked, file names and addresses are not: none may reorder the words.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"), plaintext::isolated(qs(text)),
                                QMessageBox::Ok, &m_dialog);
    box->setTextFormat(Qt::PlainText);
    boundTextHeight(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setEnabled(true);  // also over a window that waits disabled
    box->open();
    return box;
}

QMessageBox* MailOrderSubmitFlow::offerBox(const std::string& text, bool dismissible)
{
    // The matter's choices as buttons, in the order it gives them (both programs lay out the same
    // question alike); "取消" of the window only closes the box. Enter repeats nothing.
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("提示"), plaintext::isolated(qs(text)),
                                QMessageBox::NoButton, &m_dialog);
    box->setTextFormat(Qt::PlainText);
    boundTextHeight(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setEnabled(true);
    QPushButton* escape = nullptr;
    for (const Choice c : m_matter->offers()) {
        if (c == Choice::Pay || c == Choice::Close) continue;
        QPushButton* b = box->addButton(qs(m_matter->label(c)), QMessageBox::ActionRole);
        connect(b, &QPushButton::clicked, this, [this, c] { choose(c); });
        if (c == Choice::Cancel) escape = b;
    }
    if (dismissible) escape = box->addButton(QStringLiteral("取消"), QMessageBox::ActionRole);
    if (escape) {
        box->setDefaultButton(escape);
        box->setEscapeButton(escape);
    }
    box->open();
    return box;
}

void MailOrderSubmitFlow::offerChoices()
{
    const std::vector<Choice> offers = m_matter->offers();
    const bool any = std::any_of(offers.begin(), offers.end(), [](Choice c) { return c != Choice::Close; });
    if (!any) return (void)warn(m_matter->words());
    offerBox(m_matter->words(), true);
}

void MailOrderSubmitFlow::choose(Choice choice)
{
    if (choice == Choice::CloseAnyway || choice == Choice::CheckLater) recordUnorderedPayment();
    if (choice == Choice::UsePayment) setBusy(true, kOrdering);
    run(m_matter->choose(choice));
    // Settled by the user's word: the window is done once the user has read it.
    if (!m_matter->atStake() && !m_leaving) closeAfterTold();
}

void MailOrderSubmitFlow::closeAfterTold()
{
    // The window goes once every box its matter told was closed (a closed box is hidden first).
    m_tellBoxes.erase(std::remove_if(m_tellBoxes.begin(), m_tellBoxes.end(),
                                     [](const QPointer<QMessageBox>& b) { return b.isNull() || !b->isVisible(); }),
                      m_tellBoxes.end());
    if (m_tellBoxes.empty()) return closeWindow();
    connect(m_tellBoxes.back(), &QDialog::finished, this, [this](int) { closeAfterTold(); });
}

void MailOrderSubmitFlow::tellAndClose(const std::string& text)
{
    // The window ends once the user has read why: its message box goes with it.
    connect(warn(text.empty() ? MailOrderSubmit::kOrderFailed : text), &QDialog::finished, this,
            [this](int) { closeWindow(); });
}

void MailOrderSubmitFlow::closeWindow()
{
    m_leaving = true;
    // Asked from the close guard itself: the window closes as the guard returns.
    if (!m_closing) m_dialog.reject();
}

void MailOrderSubmitFlow::setBusy(bool busy, const char* waitingFor)
{
    m_busy = busy;
    m_dialog.setEnabled(!busy);
    m_dialog.showWaiting(busy && waitingFor ? QString::fromUtf8(waitingFor) : QString());
    // Disabling the window greys its child windows too; the progress window must not look dead.
    m_progress->setEnabled(true);
}

void MailOrderSubmitFlow::submit()
{
    if (m_busy) return;
    if (m_matter && m_matter->atStake()) return resubmit();
    std::u16string error;
    if (!MailOrderSubmit::prepare(m_dialog.controller(), m_plan, error)) {
        warn(wideToUtf8(error));
        return;
    }
    m_plan.orderTimeoutMs = m_orderTimeoutMs;
    m_view = MailOrderKeptView::of(m_dialog.controller());
    setBusy(true, kUploading);
    m_progress->reset();
    stopWorker();
    m_oss = MailOrderSubmit::uploader(m_plan, m_ossOptions);
    auto job = std::make_shared<_tagPrintJobInfo>();
    const _tagPrintJobInfo& chosen = m_dialog.controller().job();
    job->strPdfPath = chosen.strPdfPath;
    job->strDocumentName = chosen.strDocumentName;
    job->nPageNums = chosen.nPageNums;
    job->nCopies = chosen.nCopies;
    // The document id on success, nothing on failure.
    using Uploaded = std::optional<std::string>;
    m_worker.run<Uploaded>(
        [oss = m_oss, job, report = m_progress->reporter()](const BackgroundWorker::CancelFlag&) -> Uploaded {
            if (!MailOrderSubmit::upload(*oss, *job, report)) return std::nullopt;
            return job->strDocumentId;
        },
        [this](Uploaded id) { uploadDone(id); });
}

void MailOrderSubmitFlow::uploadDone(const std::optional<std::string>& documentId)
{
    m_oss.reset();
    if (!documentId) {
        m_progress->reset();
        setBusy(false);
        warn(MailOrderSubmit::kUploadFailed);
        return;
    }
    m_documentId = *documentId;
    m_dialog.controller().job().strDocumentId = m_documentId;
    m_progress->setDone();
    startMatter();
}

void MailOrderSubmitFlow::startMatter()
{
    m_matter.emplace(MoneyMatter::Kind::Order, MoneyJournal::newId(), MoneyJournal::kCloudprint, m_plan.user.strUserId);
    m_matter->setPayload(MailOrderJournal::resumeOf(m_plan, m_documentId, m_view));
    m_paymentRecorded = false;
    setBusy(true, m_plan.payType == 1 ? kOrdering : kOpeningPay);
    run(m_matter->submit(m_plan.payType, m_plan.amount));
}

void MailOrderSubmitFlow::resubmit()
{
    // "提交" does what the matter offers: pay (it asks an open trade first), use the paid trade,
    // or the choices it offers in a box.
    std::vector<Choice> offers = m_matter->offers();
    offers.erase(std::remove(offers.begin(), offers.end(), Choice::Close), offers.end());
    if (offers == std::vector<Choice>{Choice::UsePayment}) {
        setBusy(true, kOrdering);
        return run(m_matter->choose(Choice::UsePayment));
    }
    if (offers != std::vector<Choice>{Choice::Pay}) return offerChoices();
    setBusy(true, kCheckingPay);
    run(m_matter->submit(m_plan.payType, m_plan.amount));
    if (!m_matter->waiting() && !m_payWindowOpen) noteAfterAnswer();
}

void MailOrderSubmitFlow::run(MoneyMatter::Actions actions)
{
    for (const Action& a : actions) carryOut(a);
}

void MailOrderSubmitFlow::carryOut(const Action& a)
{
    switch (a.what) {
        case Do::WriteEntry:
            // On record before anything moves; the lock is waited for off the GUI thread, and
            // what waited for the write goes on once it is done.
            return runInBackground<MoneyJournal::Written>(this, m_journal.put(a.entry), [this](MoneyJournal::Written w) {
                if (!w) {
                    setBusy(false);
                    warn(MoneyJournal::faultWords(w.fault));
                }
                run(w ? m_matter->journalWritten() : m_matter->journalRefused(w.fault));
            });
        case Do::RemoveEntry:
            m_journal.adopt(a.entry.id);
            return write(m_journal.settle());
        case Do::AskCode: return askCode(a.payType);
        case Do::AskTrade: return askTrade(a.trade);
        case Do::ShowCode: return showPayWindow(a.trade);
        case Do::SendPaying: return sendOrder(a.trade);
        case Do::Tell: return showTell(a);
        case Do::Say:
            // While the window waits greyed, it says what for in the matter's words.
            if (m_busy && !a.words.empty()) m_dialog.showWaiting(qs(a.words));
            return;
        case Do::Log: return LOG_INFO("Mail order of user %s: %s", m_plan.user.strUserId.c_str(), a.words.c_str());
        case Do::Close: return closeAfterTold();
        default:  // the pay window closes itself; the window's buttons follow offers() when pressed
            return;
    }
}

void MailOrderSubmitFlow::showTell(const Action& a)
{
    // The entry stays until the user closed the box: a kill before tells it again.
    QMessageBox* box = warn(a.words);
    m_tellBoxes.push_back(box);
    connect(box, &QDialog::finished, this, [this, id = a.tellId](int) {
        if (m_matter) run(m_matter->told(id));
    });
}

void MailOrderSubmitFlow::askCode(int payType)
{
    setBusy(true, kOpeningPay);
    MailOrderPlan plan = m_plan;
    plan.payType = payType;
    m_worker.run<MailOrderSubmit::ThirdPay>(
        [plan](const BackgroundWorker::CancelFlag&) { return MailOrderSubmit::thirdPay(plan); },
        [this](MailOrderSubmit::ThirdPay pay) {
            if (!pay.ok) {
                run(pay.lost ? m_matter->codeLost(pay.error) : m_matter->codeRefused(pay.error));
                // No payment, no order: the window closes once the user read why.
                if (!m_matter->atStake()) return tellAndClose(m_matter->words());
                return noteAfterAnswer();
            }
            m_payCodeUrl = pay.payCodeUrl;
            run(m_matter->codeShown(pay.outTradeNo, m_plan.amount, m_plan.payType, m_now()));
        });
}

void MailOrderSubmitFlow::askTrade(const std::string& trade)
{
    // The pay window's own last poll answers the ask that its closing makes.
    if (m_payEnd) {
        const PayingAnswer::Outcome outcome = outcomeOf(*m_payEnd);
        m_payEnd.reset();
        return run(m_matter->pollAnswer(trade, outcome));
    }
    runInBackground<PayPoll>(
        this,
        [request = payRequest(trade, {})] {
            return PayPollController(request.baseUrl, request.token, request.outTradeNo, request.statusPath,
                                     request.payType, request.timeoutMs)
                .poll();
        },
        [this, trade](PayPoll poll) {
            run(m_matter->pollAnswer(trade, MailOrderTradeWatch::outcomeOf(poll.state)));
            // Asked, and nothing followed from it: the window is the user's again.
            if (!m_matter->waiting() && !m_payWindowOpen && !m_leaving) noteAfterAnswer();
        });
}

void MailOrderSubmitFlow::noteAfterAnswer()
{
    setBusy(false);
    if (!m_matter->atStake()) return;
    m_dialog.lockChoices();
    const std::string words = m_matter->words();
    if (!words.empty()) warn(words);
}

PayRequest MailOrderSubmitFlow::payRequest(const std::string& trade, const std::string& payCodeUrl) const
{
    PayRequest request;
    request.baseUrl = m_plan.baseUrl;
    request.token = m_plan.user.strToken;
    request.outTradeNo = trade;
    request.payCodeUrl = payCodeUrl;
    request.statusPath = kCloudPaySee;
    request.payType = m_plan.payType;
    request.timeoutMs = m_orderTimeoutMs;
    request.userId = m_plan.user.strUserId;
    request.amountFen = m_plan.amount;
    return request;
}

void MailOrderSubmitFlow::showPayWindow(const std::string& trade)
{
    if (m_busy) m_dialog.showWaiting(QString::fromUtf8(kPaying));
    m_payWindowOpen = true;
    auto* payWindow = new CThirdPayDlg(payRequest(trade, m_payCodeUrl), &m_dialog);
    payWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(payWindow, &QDialog::finished, this,
            [this, payWindow, trade](int) { payWindowEnded(trade, payWindow->outcome()); });
    payWindow->open();
}

void MailOrderSubmitFlow::payWindowEnded(const std::string& trade, PayEnd end)
{
    m_payWindowOpen = false;
    // Paid: the order follows at once, with this trade.
    if (end == PayEnd::Paid) return run(m_matter->pollAnswer(trade, PayingAnswer::Outcome::Done));
    m_payEnd = end;
    run(m_matter->payWindowClosed());
    m_payEnd.reset();
    // Not paid by the last poll: no order; the window goes as the matter lets it, and the trade
    // stays in the journal, watched, as the user may still finish paying on the phone.
    if (end == PayEnd::Unpaid) {
        run(m_matter->closeRequested());
        if (m_matter->asking()) closeQuestion();
        return;
    }
    LOG_ERROR("Mail-order QR payment %s: no answer whether it was paid; it may have been.", trade.c_str());
    noteAfterAnswer();
}

void MailOrderSubmitFlow::sendOrder(const std::string& trade)
{
    setBusy(true, kOrdering);
    m_orderDue = OpenPayments::dueAfter(m_plan.orderTimeoutMs);
    m_worker.run<MailOrderSubmit::Order>(
        [plan = m_plan, id = m_documentId, trade](const BackgroundWorker::CancelFlag&) {
            return MailOrderSubmit::createOrder(plan, id, trade);
        },
        [this](MailOrderSubmit::Order result) { orderAnswered(result); });
}

void MailOrderSubmitFlow::orderAnswered(const MailOrderSubmit::Order& result)
{
    if (m_waitBox) m_waitBox->close();
    run(m_matter->payingAnswer(result.outcome(), result.orderId, result.error));
    drawAnswer();
}

void MailOrderSubmitFlow::drawAnswer()
{
    if (m_matter->charge() == Charge::Made) return showNotice();
    // Refused, and nothing paid is left with the order: the service's word, and the window ends.
    if (!m_matter->atStake()) return tellAndClose(m_matter->words());
    // It may exist, or it was paid and has no order: the window stays locked with the matter's words.
    noteAfterAnswer();
}

void MailOrderSubmitFlow::showNotice()
{
    // The window stays under its notice: hiding a window that runs its own exec() would end it
    // before the user has read the notice.
    m_dialog.showWaiting({});  // the notice says it: nothing is waited for any more
    auto* notice = new CCloudSuccess(&m_dialog);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CCloudModeDlg_LargeFile> dialog(&m_dialog);
    connect(notice, &QDialog::finished, this, [this, dialog](int) {
        m_leaving = true;
        if (dialog) dialog->accept();
    });
    notice->open();
    emit noticeShown(notice);
}

void MailOrderSubmitFlow::resume()
{
    // The journal is read off the GUI thread (its lock may be held); what it holds is shown once
    // the window runs, as a notice opened before its window would stack below it.
    m_resumePending = true;
    using Start = MailOrderJournal::Start;
    runInBackground<Start>(
        this,
        [user = m_dialog.controller().user(), baseUrl = m_dialog.controller().baseUrl()] {
            return MailOrderJournal().entriesOf(user, baseUrl);
        },
        [this](Start start) {
            m_resumePending = false;
            resumeShown(start);
        });
}

void MailOrderSubmitFlow::resumeShown(const MailOrderJournal::Start& start)
{
    std::vector<std::string> told;
    std::vector<MoneyJournal::Entry> unsettled;
    std::string text = start.damaged ? start.damagedText : std::string();
    if (start.fault != MoneyJournal::Fault::None) {
        LOG_ERROR("Mail order: the money journal could not be read (%s).", MoneyJournal::faultName(start.fault));
        text = kJournalUnread;
    }
    // Entries that hold no matter (an older notice): told once in the journal's words.
    for (const MoneyJournal::Entry& e : start.notices) {
        LOG_ERROR("Mail order left by a former run: %s", MoneyJournal::describe(e).c_str());
        told.push_back(e.id);
        // An order that was made and whose notice was not read: the notice again, with its number.
        if (e.state == State::Notice && !e.order.empty())
            text += (text.empty() ? "" : "\n\n") + std::string(CCloudSuccess::kText) + "\n订单号：" + e.order;
        else
            unsettled.push_back(e);
    }
    if (!unsettled.empty()) text += (text.empty() ? "" : "\n\n") + MoneyJournal::notice(unsettled);
    // A notice goes from the journal once read: a kill while it shows brings it back.
    if (!text.empty()) connect(warn(text), &QDialog::finished, this, [this, told](int) { forget(told); });
    // Every matter is resumed by its own rules first (its trades asked, its boxes told again);
    // then the window shows the one that needs it. No new order meanwhile.
    for (const MailOrderKept& kept : start.orders) m_watch.add(kept);
    if (!m_watch.empty()) {
        m_checkingKept = true;
        setBusy(true, kCheckingKept);
    }
    watchRound(true);
    m_watchTimer->start();
}

void MailOrderSubmitFlow::adopt(const MailOrderTradeWatch::Verdict& v)
{
    const MailOrderKept& kept = v.kept;
    LOG_INFO("Mail order of user %s taken over by the window: %s.", kept.plan.user.strUserId.c_str(),
             kept.matter->describe().c_str());
    m_watch.remove(kept.id);
    m_plan = kept.plan;
    m_plan.orderTimeoutMs = m_orderTimeoutMs;
    m_documentId = kept.documentId;
    m_view = kept.view;
    m_matter = kept.matter;
    m_paymentRecorded = false;
    showKept();
    m_dialog.lockChoices();
    run(m_matter->windowOpened());
    // A paid trade of a closed window says so in its own box; anything else is the last run's.
    if (!v.reopen) warn(m_matter->reopenedWords());
    for (const Action& tell : v.tells) showTell(tell);
}

bool MailOrderSubmitFlow::holdsOwnMatter() const
{
    return (m_matter && !m_matter->settled()) || m_busy || m_dialog.showsKept();
}

void MailOrderSubmitFlow::watchRound(bool atStart)
{
    if (m_watchRound || m_watch.empty()) return;
    m_watchRound = true;
    using Verdicts = std::vector<MailOrderTradeWatch::Verdict>;
    runInBackground<Verdicts>(
        this,
        [trades = m_watch.trades(), now = m_now(), timeoutMs = m_orderTimeoutMs, atStart] {
            return MailOrderTradeWatch::ask(trades, now, timeoutMs, atStart);
        },
        [this, atStart](Verdicts verdicts) {
            m_watchRound = false;
            watchAnswered(verdicts, atStart);
        });
}

void MailOrderSubmitFlow::toldRound()
{
    // One round at a time: a round works on copies of the matters and hands them back.
    if (m_watchRound || m_closedTells.empty()) return;
    std::vector<std::pair<MailOrderKept, std::vector<std::string>>> closed;
    for (const MailOrderKept& k : m_watch.trades()) {
        const auto it = m_closedTells.find(k.id);
        if (it != m_closedTells.end()) closed.emplace_back(k, it->second);
    }
    m_closedTells.clear();
    if (closed.empty()) return;
    m_watchRound = true;
    using Verdicts = std::vector<MailOrderTradeWatch::Verdict>;
    runInBackground<Verdicts>(
        this,
        [closed] {
            Verdicts out;
            for (const auto& [kept, ids] : closed) out.push_back(MailOrderTradeWatch::told(kept, ids));
            return out;
        },
        [this](Verdicts verdicts) {
            m_watchRound = false;
            watchAnswered(verdicts, false);
        });
}

void MailOrderSubmitFlow::watchAnswered(const std::vector<MailOrderTradeWatch::Verdict>& verdicts, bool atStart)
{
    if (atStart && m_checkingKept) {
        m_checkingKept = false;
        setBusy(false);
    }
    m_watch.settle(verdicts);
    for (const MailOrderTradeWatch::Verdict& v : verdicts) {
        // The matter needs its window (a trade of it was paid, or a start found it so): the window
        // takes it over unless it is busy with an order of its own; then its boxes say it.
        const bool wanted = v.reopen || (atStart && v.kept.matter->showsAtStart());
        if (wanted && !holdsOwnMatter()) {
            adopt(v);
            continue;
        }
        if (wanted && !v.reopen) warn(v.kept.matter->reopenedWords());
        for (const Action& tell : v.tells) {
            connect(warn(tell.words), &QDialog::finished, this, [this, id = v.kept.id, tellId = tell.tellId](int) {
                m_closedTells[id].push_back(tellId);
                toldRound();
            });
        }
    }
    toldRound();
}

void MailOrderSubmitFlow::forget(std::vector<std::string> ids)
{
    if (ids.empty()) return;
    runInBackground<bool>(
        this,
        [ids] {
            MailOrderJournal journal;
            for (const std::string& id : ids) journal.remove(id);
            return true;
        },
        [](bool) {});
}

void MailOrderSubmitFlow::showKept()
{
    m_dialog.showKept(m_view, m_plan.amount, m_plan.payType);
}
