#include "MailOrderSubmitFlow.h"

#include <QMessageBox>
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
#include "ui/CThirdPayDlg.h"

namespace {

using State = MoneyJournal::State;

constexpr const char* kCloudPaySee = "/cloud_order/paySee";
constexpr const char* kWaitForOrder = "订单正在提交，请等待服务器答复后再关闭窗口。";
constexpr const char* kAskResend =
    "上次提交未收到服务器答复，订单可能已经生成。\n"
    "请先在手机上查看订单，确认订单未生成后再重新提交，以免重复下单。\n"
    "确定重新提交订单吗？";
constexpr const char* kPayUnknown =
    "无法确认支付结果，您可能已经支付成功。\n交易号：%1\n请勿重复支付。请点击“提交”再次确认支付结果。";
constexpr const char* kLeaveOrderUnknown =
    "上次提交未收到服务器答复，订单可能已经生成，也可能没有生成。\n金额：%1\n请先在手机上查看订单。\n确定关闭吗？";
constexpr const char* kKeptPaid = "您已支付成功（交易号：%1），但订单尚未生成。\n请点击“提交”生成订单。";
constexpr const char* kPaidElsewhere =
    "之前的一笔扫码支付已成功（交易号：%1），其订单尚未生成。\n请先完成当前订单，再次打开本窗口时即可为该笔支付生成订单。";
constexpr const char* kBothPaid = "\n当前订单的支付交易号：%1";
constexpr const char* kJournalUnread =
    "支付记录暂时无法读取（正被另一个程序使用或无法打开），之前未确认的支付将在下次打开本窗口时处理。";
// How often watched trades are asked about while the window runs.
constexpr int kWatchIntervalMs = 60000;
constexpr const char* kLeavePayUnknown =
    "支付结果尚未确认（交易号：%1，金额：%2），您可能已经支付成功。\n现在关闭，此笔支付将无法在此生成订单；"
    "如已支付，请凭交易号联系客服处理。\n确定关闭吗？";
// What the greyed window waits for.
constexpr const char* kUploading = "正在上传文件，请稍候…";
constexpr const char* kOpeningPay = "正在生成支付二维码，请稍候…";
constexpr const char* kOrdering = "正在提交订单，请稍候…";
constexpr const char* kPaying = "正在等待扫码支付…";
constexpr const char* kCheckingKept = "正在查询上次未完成的支付，请稍候…";
constexpr const char* kOrderedElsewhere =
    "之前的一笔订单已支付（交易号：%1），提交后未收到答复，订单可能已经生成。\n请先在手机上查看订单；"
    "再次打开本窗口时可处理该订单。";

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The order request went out: it may exist.
bool orderSent(State state)
{
    return state == State::InFlight || state == State::Unknown;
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
    if (m_paymentRecorded) return;
    const std::string trade = m_payUnknown ? m_payUnknown->outTradeNo : m_paidTrade;
    if (trade.empty() && !m_orderUnknown) return;
    m_paymentRecorded = true;
    // What the user may have to claim: the order, the trade and the amount.
    const char* order = m_orderUnknown ? "sent, no answer: it may exist" : "none";
    const char* paid = m_payUnknown ? "of unknown outcome: it may have been paid" : "paid";
    LOG_ERROR("Mail-order window of user %s closed with its order unsettled: order %s, trade %s%s%s, amount %s (%s).",
              m_plan.user.strUserId.c_str(), order, trade.empty() ? "none (balance)" : trade.c_str(),
              trade.empty() ? "" : " ", trade.empty() ? "" : paid, money::formatFen(m_plan.amount).c_str(),
              MailOrderSubmit::payMethodName(m_plan.payType));
}

std::optional<OpenPayments::Clock::time_point> MailOrderSubmitFlow::answerDue() const
{
    if (!m_ordering) return std::nullopt;
    return m_orderDue;
}

bool MailOrderSubmitFlow::mayClose()
{
    if (m_ordering) {
        if (!m_waitBox) m_waitBox = warn(kWaitForOrder);
        return false;
    }
    if (m_leaving) return true;
    const QString amount = qs(amountText());
    if (m_payUnknown) {
        ask(QString::fromUtf8(kLeavePayUnknown).arg(qs(m_payUnknown->outTradeNo), amount), [this] { giveUp(); });
        return false;
    }
    if (m_paidTrade.empty()) {
        if (!m_orderUnknown) return true;
        ask(QString::fromUtf8(kLeaveOrderUnknown).arg(amount), [this] { giveUp(); });
        return false;
    }
    const QString state = m_orderUnknown ? QStringLiteral("订单可能已经生成，也可能没有生成。\n请先在手机上查看订单。")
                                         : QStringLiteral("但订单尚未生成。\n请点击“提交”重新生成订单。");
    ask(QStringLiteral("您已支付成功（交易号：%1，金额：%2），%3\n现在关闭，如订单未生成，请凭交易号联系客服处理。\n确定关闭吗？")
            .arg(qs(m_paidTrade), amount, state),
        [this] { giveUp(); });
    return false;
}

std::string MailOrderSubmitFlow::amountText() const
{
    // Paid from the balance in zu, by a QR code in yuan, as the pay buttons say.
    return money::formatFen(m_plan.amount) + (m_plan.payType == 1 ? "zu" : "元");
}

void MailOrderSubmitFlow::giveUp()
{
    m_leaving = true;
    recordUnorderedPayment();
    write(m_journal.settle());
    m_dialog.reject();
}

void MailOrderSubmitFlow::record(State state, const std::string& orderId)
{
    write(m_journal.put(m_journal.entryFor(state, m_plan, m_documentId, m_trade, m_view, orderId)));
}

void MailOrderSubmitFlow::write(MailOrderJournal::Task task)
{
    // The journal's lock is waited for off the GUI thread; the task logs what failed. A write
    // made as the window goes still runs.
    runInBackground<MoneyJournal::Written>(this, std::move(task), [](MoneyJournal::Written) {});
}

bool MailOrderSubmitFlow::noteBeforeSending(MoneyJournal::Written written)
{
    if (written) return true;
    setBusy(false);
    warn(MoneyJournal::faultWords(written.fault));
    return false;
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

void MailOrderSubmitFlow::ask(const QString& text, std::function<void()> onYes)
{
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("提示"), text, QMessageBox::Yes | QMessageBox::No,
                                &m_dialog);
    box->setTextFormat(Qt::PlainText);
    box->button(QMessageBox::Yes)->setText(QStringLiteral("确定"));
    box->button(QMessageBox::No)->setText(QStringLiteral("取消"));
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [box, onYes = std::move(onYes)] {
        if (box->clickedButton() == box->button(QMessageBox::Yes)) onYes();
    });
    box->open();
}

void MailOrderSubmitFlow::tellAndClose(const std::string& text)
{
    // The window ends once the user has read why: its message box goes with it.
    QPointer<CCloudModeDlg_LargeFile> dialog(&m_dialog);
    connect(warn(text), &QDialog::finished, this, [this, dialog](int) {
        write(m_journal.settle());
        if (dialog) dialog->reject();
    });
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
    // Whether it was paid is unknown: the same trade is asked about again, never a new one.
    if (m_payUnknown) return showPayWindow(*m_payUnknown);
    if (m_orderUnknown) return askResend();
    // Paid already: only the order is left to create, the same one again.
    if (!m_paidTrade.empty()) return order();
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
    pay();
}

void MailOrderSubmitFlow::pay()
{
    if (m_plan.payType == 1) return order();
    setBusy(true, kOpeningPay);
    struct Opened {
        MailOrderSubmit::ThirdPay pay;
        MoneyJournal::Written written;
    };
    // The code shows only once its trade is on record; the write waits for the journal off the
    // GUI thread.
    m_worker.run<Opened>(
        [plan = m_plan, put = m_journal.putLater(),
         entry = m_journal.entryFor(State::QrShown, m_plan, m_documentId, {}, m_view)](
            const BackgroundWorker::CancelFlag& cancelled) mutable {
            Opened out{MailOrderSubmit::thirdPay(plan), {}};
            // A window that went shows no code: its trade was never offered to the user.
            if (!out.pay.ok || cancelled) return out;
            entry.trade = out.pay.outTradeNo;
            out.written = put(entry);
            return out;
        },
        [this](Opened result) {
            // No payment, no order: the window closes.
            if (!result.pay.ok) return tellAndClose(result.pay.error);
            const PayRequest request = payRequest(result.pay.outTradeNo, result.pay.payCodeUrl);
            m_trade = request.outTradeNo;
            if (!noteBeforeSending(result.written)) return;
            showPayWindow(request);
        });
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

void MailOrderSubmitFlow::showPayWindow(const PayRequest& request)
{
    if (m_busy) m_dialog.showWaiting(QString::fromUtf8(kPaying));
    auto* payWindow = new CThirdPayDlg(request, &m_dialog);
    payWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(payWindow, &QDialog::finished, this,
            [this, payWindow, request](int) { payWindowEnded(request, payWindow->outcome()); });
    payWindow->open();
}

void MailOrderSubmitFlow::payWindowEnded(const PayRequest& request, PayEnd end)
{
    m_payUnknown.reset();
    // Not paid by the last poll: no order, the window closes. The trade stays in the journal, as
    // the user may still finish paying on the phone; the next start asks about it once more.
    if (end == PayEnd::Unpaid) return m_dialog.reject();
    if (end == PayEnd::Paid) {
        m_paidTrade = request.outTradeNo;
        // An order already sent with this trade may exist: the user says first.
        if (m_orderUnknown) {
            setBusy(false);
            return askResend();
        }
        record(State::PaidNoOrder);
        return order();
    }
    // It may have been paid: the window stays, what was paid for stays as it is, and the retry
    // asks about this trade, never opens a new one.
    m_payUnknown = request;
    LOG_ERROR("Mail-order QR payment %s: no answer whether it was paid; it may have been.", request.outTradeNo.c_str());
    setBusy(false);
    m_dialog.lockChoices();
    warn(QString::fromUtf8(kPayUnknown).arg(qs(request.outTradeNo)).toStdString());
}

void MailOrderSubmitFlow::askResend()
{
    ask(QString::fromUtf8(kAskResend), [this] { order(); });
}

void MailOrderSubmitFlow::order()
{
    setBusy(true, kOrdering);
    m_ordering = true;
    m_orderDue = OpenPayments::dueAfter(m_plan.orderTimeoutMs + MoneyJournal::kLockWaitMs);
    struct Sent {
        MoneyJournal::Written written;
        MailOrderSubmit::Order order;
    };
    // On record before it leaves; the write waits for the journal off the GUI thread.
    m_worker.run<Sent>(
        [plan = m_plan, id = m_documentId, trade = m_paidTrade,
         put = m_journal.put(m_journal.entryFor(State::InFlight, m_plan, m_documentId, m_trade, m_view))](
            const BackgroundWorker::CancelFlag&) {
            Sent out{put(), {}};
            if (out.written) out.order = MailOrderSubmit::createOrder(plan, id, trade);
            return out;
        },
        [this](Sent result) {
            m_ordering = false;
            if (m_waitBox) m_waitBox->close();
            if (!noteBeforeSending(result.written)) return;
            orderDone(result.order);
        });
}

void MailOrderSubmitFlow::orderDone(const MailOrderSubmit::Order& result)
{
    if (result.ok()) {
        m_orderUnknown = false;
        record(State::Notice, result.orderId);  // until the user has seen the notice
        m_paidTrade.clear();
        return showNotice();
    }
    m_orderUnknown = result.result == MailOrderSubmit::Order::Result::Unknown;
    // Refused with nothing paid apart from the order itself: say so and end.
    if (!m_orderUnknown && m_paidTrade.empty()) return tellAndClose(MailOrderSubmit::kOrderFailed);
    // It may exist, or it was paid and has no order: the money must not vanish. The window stays
    // with what was paid for locked, the retry asks first where the order may exist.
    record(m_orderUnknown ? State::Unknown : State::PaidNoOrder);
    setBusy(false);
    m_dialog.lockChoices();
    const std::string what = m_orderUnknown ? MailOrderSubmit::kOrderUnknown : MailOrderSubmit::kOrderFailed;
    if (m_paidTrade.empty()) return (void)warn(what);
    warn(what + "\n已支付，交易号：" + m_paidTrade +
         (m_orderUnknown ? "\n如有疑问，请凭交易号联系客服。"
                         : "\n请点击“提交”重试；如仍失败，请凭交易号联系客服。"));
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
        write(m_journal.settle());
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
    const MailOrderKept* first = nullptr;
    for (const MailOrderKept& kept : start.orders) {
        // Only the service says a trade is paid: one the journal calls paid is asked about first.
        if (!kept.trade.empty())
            m_watch.add(kept);
        else if (!first)
            first = &kept;
    }
    if (first) {
        resumeKept(*first);
    } else if (!m_watch.empty()) {
        // No new order while the service is asked what became of the trades a former run left.
        m_checkingKept = true;
        setBusy(true, kCheckingKept);
    }
    watchRound(true);
    m_watchTimer->start();
}

void MailOrderSubmitFlow::adopt(const MailOrderKept& kept)
{
    LOG_INFO("Mail order of user %s resumed: %s, amount %s, trade %s.", kept.plan.user.strUserId.c_str(),
             MoneyJournal::stateName(kept.state), money::formatFen(kept.plan.amount).c_str(),
             kept.trade.empty() ? "none" : kept.trade.c_str());
    m_journal.adopt(kept.id);
    m_plan = kept.plan;
    m_plan.orderTimeoutMs = m_orderTimeoutMs;
    m_documentId = kept.documentId;
    m_view = kept.view;
    m_trade = kept.trade;
}

void MailOrderSubmitFlow::resumeKept(const MailOrderKept& kept)
{
    adopt(kept);
    switch (kept.state) {
        case State::PaidNoOrder:
        case State::PaidNotConfirmed:
            m_paidTrade = kept.trade;
            showKept();
            warn(QString::fromUtf8(kKeptPaid).arg(qs(m_paidTrade)).toStdString());
            return;
        default:  // sent, and no answer came: the order may exist
            m_paidTrade = kept.trade;
            m_orderUnknown = true;
            record(State::Unknown);
            showKept();
            warn(std::string(MailOrderSubmit::kOrderUnknown) +
                 (m_paidTrade.empty() ? "" : "\n已支付，交易号：" + m_paidTrade + "\n如有疑问，请凭交易号联系客服。"));
            return;
    }
}

bool MailOrderSubmitFlow::holdsOwnMatter() const
{
    return m_journal.open() || m_busy || m_ordering || m_dialog.showsKept();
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

void MailOrderSubmitFlow::watchAnswered(const std::vector<MailOrderTradeWatch::Verdict>& verdicts, bool atStart)
{
    if (atStart && m_checkingKept) {
        m_checkingKept = false;
        setBusy(false);
    }
    m_watch.settle(verdicts);
    std::string givenUp;
    std::vector<std::string> told;
    for (const MailOrderTradeWatch::Verdict& v : verdicts) {
        if (v.state == PayState::Paid) {
            // Paid: the order from this trade, no new code. A window busy with another order
            // tells its number; the next start resumes it as paid.
            if (!holdsOwnMatter()) {
                resumeKept(v.kept);
                continue;
            }
            QString text = QString::fromUtf8(orderSent(v.kept.state) ? kOrderedElsewhere : kPaidElsewhere)
                               .arg(qs(v.kept.trade));
            if (!m_paidTrade.empty()) text += QString::fromUtf8(kBothPaid).arg(qs(m_paidTrade));
            warn(text.toStdString());
        } else if (!v.told.empty()) {
            givenUp += (givenUp.empty() ? "" : "\n\n") + v.told;
            told.push_back(v.kept.id);
        } else if (atStart && (v.state == PayState::Unknown || v.kept.state != State::QrShown) && !holdsOwnMatter()) {
            // No answer of the service's own, or the journal calls paid what the service does
            // not: the window comes back locked, and "提交" asks about the same trade again.
            m_watch.remove(v.kept.id);
            adopt(v.kept);
            m_payUnknown = payRequest(v.kept.trade, {});
            m_orderUnknown = orderSent(v.kept.state);
            showKept();
            warn(QString::fromUtf8(kPayUnknown).arg(qs(v.kept.trade)).toStdString());
        }
    }
    if (!givenUp.empty()) connect(warn(givenUp), &QDialog::finished, this, [this, told](int) { forget(told); });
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
