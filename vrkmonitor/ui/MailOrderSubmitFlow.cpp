#include "MailOrderSubmitFlow.h"

#include <QMessageBox>
#include <QPointer>

#include "CCloudModeDlg_LargeFile.h"
#include "CCloudSuccess.h"
#include "CUITimeProcess.h"
#include "cloud/CThirdPayDlg.h"
#include "log.h"
#include "toolkit.h"

namespace {

constexpr const char* kCloudPaySee = "/cloud_order/paySee";

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

MailOrderSubmitFlow* MailOrderSubmitFlow::install(CCloudModeDlg_LargeFile& dialog, COss::Options oss)
{
    auto* flow = new MailOrderSubmitFlow(dialog, std::move(oss));
    dialog.setSubmitHandler([flow](CCloudModeDlg_LargeFile&) { flow->submit(); });
    return flow;
}

MailOrderSubmitFlow::MailOrderSubmitFlow(CCloudModeDlg_LargeFile& dialog, COss::Options oss)
    : QObject(&dialog), m_dialog(dialog), m_ossOptions(std::move(oss)), m_progress(new CUITimeProcess(&dialog))
{
}

MailOrderSubmitFlow::~MailOrderSubmitFlow()
{
    // After a payment only the order request runs, and it logs its own outcome; a payment left
    // without an order and without a request is put on record here.
    const bool orderInFlight = m_worker.busy();
    stopWorker();
    if (!m_paidTrade.empty() && !orderInFlight)
        LOG_ERROR("Mail-order window closed after payment %s with no order created.", m_paidTrade.c_str());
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
    box->open();
    return box;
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
    if (!m_paidTrade.empty()) {
        // Paid already: only the order is left to create, the same one again.
        setBusy(true);
        return order();
    }
    std::u16string error;
    if (!MailOrderSubmit::prepare(m_dialog.controller(), m_plan, error)) {
        warn(wideToUtf8(error));
        return;
    }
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
            PayRequest request{m_plan.baseUrl, m_plan.user.strToken, result.outTradeNo, result.payCodeUrl,
                               kCloudPaySee, m_plan.payType};
            auto* payWindow = new CThirdPayDlg(request, &m_dialog);
            payWindow->setAttribute(Qt::WA_DeleteOnClose);
            connect(payWindow, &QDialog::finished, this, [this, payWindow, trade = result.outTradeNo](int) {
                if (!payWindow->paid()) return m_dialog.reject();
                m_paidTrade = trade;
                order();
            });
            payWindow->open();
        });
}

void MailOrderSubmitFlow::order()
{
    m_worker.run<MailOrderSubmit::Order>(
        [plan = m_plan, id = m_documentId, trade = m_paidTrade](const BackgroundWorker::CancelFlag& stop) {
            return MailOrderSubmit::createOrder(plan, id, &stop, trade);
        },
        [this](MailOrderSubmit::Order result) { orderDone(result); });
}

void MailOrderSubmitFlow::orderDone(const MailOrderSubmit::Order& result)
{
    if (result.ok) {
        m_paidTrade.clear();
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
        return;
    }
    if (m_paidTrade.empty()) return warnAndClose(MailOrderSubmit::kOrderFailed);
    // Paid and no order: the money must not vanish. The window stays with the trade number.
    setBusy(false);
    warn(std::string(MailOrderSubmit::kOrderFailed) + "\n已支付，交易号：" + m_paidTrade +
         "\n请点击“提交”重试；如仍失败，请凭交易号联系客服。");
}
