#include "MailOrderSubmitFlow.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "CCloudModeDlg_LargeFile.h"
#include "CCloudSuccess.h"
#include "CUITimeProcess.h"
#include "log.h"
#include "toolkit.h"
#include "ui/CThirdPayDlg.h"

namespace {

constexpr const char* kCloudPaySee = "/cloud_order/paySee";
constexpr const char* kWaitForOrder = "订单正在提交，请等待服务器答复后再关闭窗口。";
constexpr const char* kAskResend =
    "上次提交未收到服务器答复，订单可能已经生成。\n"
    "请先在手机上查看订单，确认订单未生成后再重新提交，以免重复下单。\n"
    "确定重新提交订单吗？";
constexpr const char* kPayUnknown =
    "无法确认支付结果，您可能已经支付成功。\n交易号：%1\n请勿重复支付。请点击“提交”再次确认支付结果。";
constexpr const char* kLeavePayUnknown =
    "支付结果尚未确认（交易号：%1），您可能已经支付成功。\n现在关闭，此笔支付将无法在此生成订单；"
    "如已支付，请凭交易号联系客服处理。\n确定关闭吗？";

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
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
    : QObject(&dialog), m_dialog(dialog), m_ossOptions(std::move(oss)), m_progress(new CUITimeProcess(&dialog))
{
    OpenPayments::instance().add(*this);
}

MailOrderSubmitFlow::~MailOrderSubmitFlow()
{
    OpenPayments::instance().remove(*this);
    // After a payment only the order request runs, and it logs its own outcome; a payment left
    // without an order and without a request is put on record here.
    const bool orderInFlight = m_worker.busy();
    stopWorker();
    if (!orderInFlight) recordUnorderedPayment();
}

void MailOrderSubmitFlow::recordUnorderedPayment()
{
    if (m_paymentRecorded) return;
    if (m_payUnknown) {
        m_paymentRecorded = true;
        LOG_ERROR("Mail-order window closed with QR payment %s of unknown outcome: it may have been paid, no order.",
                  m_payUnknown->outTradeNo.c_str());
        return;
    }
    if (m_paidTrade.empty()) return;
    m_paymentRecorded = true;
    LOG_ERROR("Mail-order window closed after payment %s with no order confirmed%s.", m_paidTrade.c_str(),
              m_orderUnknown ? " (its answer was lost: it may exist)" : "");
}

std::optional<OpenPayments::Clock::time_point> MailOrderSubmitFlow::answerDue() const
{
    if (!m_ordering) return std::nullopt;
    return m_orderDue;
}

std::optional<OpenPayments::Doubt> MailOrderSubmitFlow::doubt() const
{
    OpenPayments::Doubt d;
    d.user = m_plan.user.strUserId;
    d.amountFen = m_plan.amount > 0 ? m_plan.amount : -1;
    d.trade = m_paidTrade;
    if (m_ordering) {
        d.what = "mail order sent, no answer";
    } else if (m_payUnknown) {
        d.trade = m_payUnknown->outTradeNo;
        d.what = "QR payment of unknown outcome, no order";
    } else if (m_orderUnknown) {
        d.what = "mail order without an answer, may exist";
    } else if (!m_paidTrade.empty()) {
        d.what = "QR payment made, no order";
    } else {
        return std::nullopt;
    }
    return d;
}

bool MailOrderSubmitFlow::mayClose()
{
    if (m_ordering) {
        if (!m_waitBox) m_waitBox = warn(kWaitForOrder);
        return false;
    }
    if (m_leaving) return true;
    if (m_payUnknown) {
        ask(QString::fromUtf8(kLeavePayUnknown).arg(qs(m_payUnknown->outTradeNo)), [this] {
            m_leaving = true;
            recordUnorderedPayment();
            m_dialog.reject();
        });
        return false;
    }
    if (m_paidTrade.empty()) return true;
    const QString state = m_orderUnknown ? QStringLiteral("订单可能已经生成，也可能没有生成。\n请先在手机上查看订单。")
                                         : QStringLiteral("但订单尚未生成。\n请点击“提交”重新生成订单。");
    ask(QStringLiteral("您已支付成功（交易号：%1），%2\n现在关闭，如订单未生成，请凭交易号联系客服处理。\n确定关闭吗？")
            .arg(qs(m_paidTrade), state),
        [this] {
            m_leaving = true;
            recordUnorderedPayment();
            m_dialog.reject();
        });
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
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("提示"), qs(text), QMessageBox::Ok, &m_dialog);
    box->setTextFormat(Qt::PlainText);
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

void MailOrderSubmitFlow::warnAndClose(const std::string& text)
{
    // The window ends once the user has read why: its message box goes with it.
    QPointer<CCloudModeDlg_LargeFile> dialog(&m_dialog);
    connect(warn(text), &QDialog::finished, &m_dialog, [dialog](int) {
        if (dialog) dialog->reject();
    });
}

void MailOrderSubmitFlow::setBusy(bool busy)
{
    m_busy = busy;
    m_dialog.setEnabled(!busy);
    // Disabling the window greys its child windows too; the progress window must not look dead.
    m_progress->setEnabled(true);
}

void MailOrderSubmitFlow::submit()
{
    if (m_busy) return;
    if (m_orderUnknown) return askResend();
    // Whether it was paid is unknown: the same trade is asked about again, never a new one.
    if (m_payUnknown) return showPayWindow(*m_payUnknown);
    // Paid already: only the order is left to create, the same one again.
    if (!m_paidTrade.empty()) return order();
    std::u16string error;
    if (!MailOrderSubmit::prepare(m_dialog.controller(), m_plan, error)) {
        warn(wideToUtf8(error));
        return;
    }
    m_plan.orderTimeoutMs = m_orderTimeoutMs;
    setBusy(true);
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
    m_worker.run<MailOrderSubmit::ThirdPay>(
        [plan = m_plan](const BackgroundWorker::CancelFlag&) { return MailOrderSubmit::thirdPay(plan); },
        [this](MailOrderSubmit::ThirdPay result) {
            // No payment, no order: the window closes.
            if (!result.ok) return warnAndClose(result.error);
            PayRequest request;
            request.baseUrl = m_plan.baseUrl;
            request.token = m_plan.user.strToken;
            request.outTradeNo = result.outTradeNo;
            request.payCodeUrl = result.payCodeUrl;
            request.statusPath = kCloudPaySee;
            request.payType = m_plan.payType;
            request.timeoutMs = m_orderTimeoutMs;
            request.userId = m_plan.user.strUserId;
            request.amountFen = m_plan.amount;
            showPayWindow(request);
        });
}

void MailOrderSubmitFlow::showPayWindow(const PayRequest& request)
{
    auto* payWindow = new CThirdPayDlg(request, &m_dialog);
    payWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(payWindow, &QDialog::finished, this,
            [this, payWindow, request](int) { payWindowEnded(request, payWindow->outcome()); });
    payWindow->open();
}

void MailOrderSubmitFlow::payWindowEnded(const PayRequest& request, PayEnd end)
{
    m_payUnknown.reset();
    if (end == PayEnd::Unpaid) return m_dialog.reject();  // not paid: no order, the window closes
    if (end == PayEnd::Paid) {
        m_paidTrade = request.outTradeNo;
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
    setBusy(true);
    m_ordering = true;
    m_orderDue = OpenPayments::dueAfter(m_plan.orderTimeoutMs);
    m_worker.run<MailOrderSubmit::Order>(
        [plan = m_plan, id = m_documentId, trade = m_paidTrade](const BackgroundWorker::CancelFlag&) {
            return MailOrderSubmit::createOrder(plan, id, trade);
        },
        [this](MailOrderSubmit::Order result) {
            m_ordering = false;
            if (m_waitBox) m_waitBox->close();
            orderDone(result);
        });
}

void MailOrderSubmitFlow::orderDone(const MailOrderSubmit::Order& result)
{
    if (result.ok()) {
        m_paidTrade.clear();
        m_orderUnknown = false;
        return showNotice();
    }
    m_orderUnknown = result.result == MailOrderSubmit::Order::Result::Unknown;
    const std::string what = m_orderUnknown ? MailOrderSubmit::kOrderUnknown : MailOrderSubmit::kOrderFailed;
    // Nothing paid apart from the order itself: say what happened and end.
    if (m_paidTrade.empty()) return warnAndClose(what);
    // Paid and no order: the money must not vanish. The window stays with the trade number and
    // what was paid for can no longer be changed.
    setBusy(false);
    m_dialog.lockChoices();
    warn(what + "\n已支付，交易号：" + m_paidTrade +
         (m_orderUnknown ? "\n如有疑问，请凭交易号联系客服。"
                         : "\n请点击“提交”重试；如仍失败，请凭交易号联系客服。"));
}

void MailOrderSubmitFlow::showNotice()
{
    // The window stays under its notice: hiding a window that runs its own exec() would end it
    // before the user has read the notice.
    auto* notice = new CCloudSuccess(&m_dialog);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<CCloudModeDlg_LargeFile> dialog(&m_dialog);
    connect(notice, &QDialog::finished, &m_dialog, [dialog](int) {
        if (dialog) dialog->accept();
    });
    notice->open();
    emit noticeShown(notice);
}
