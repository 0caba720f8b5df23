#include "ui/MailOrderSubmitFlow.h"

#include <QMessageBox>

#include "FakeCloudOrderService.h"
#include "FakeDocumentService.h"
#include "FakeOssStorage.h"
#include "MailOrderUiTest.h"
#include "TestPdf.h"
#include "cloud/CThirdPayDlg.h"
#include "ui/CCloudModeDlg_LargeFile.h"
#include "ui/CCloudSuccess.h"
#include "ui/CUITimeProcess.h"
#include "ui/ImageButton.h"

namespace {

using fakes::FakeCloudOrderService;
using Dlg = CCloudModeDlg_LargeFile;

template <class W>
W* visible()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* x = qobject_cast<W*>(w); x && x->isVisible()) return x;
    return nullptr;
}

class MailOrderSubmitWindow : public MailOrderUiTest {
protected:
    // The window with a 12-page PDF chosen and the submit flow installed.
    void open()
    {
        dlg = std::make_unique<Dlg>(MailOrderController::Deps{server.baseUrl(), {"tok-1", "10086", u"张三"}}, job,
                                    nullptr, provinceFile());
        COss::Options oss;
        oss.apiBase = server.baseUrl();
        oss.endpoint = storage.endpoint();
        flow = MailOrderSubmitFlow::install(*dlg, oss);
        QObject::connect(flow, &MailOrderSubmitFlow::noticeShown, [this](CCloudSuccess* n) { notice = n; });
        dlg->show();
        ASSERT_TRUE(pumpUntil([&] { return dlg->listsLoaded() && dlg->idle(); }));
        const std::string pdf = makeTextPdf(home.path(), "季度报告", 12);
        ASSERT_FALSE(pdf.empty());
        dlg->chooseFile(QString::fromStdString(pdf));
        ASSERT_TRUE(pumpUntil([&] { return dlg->idle(); }));
    }

    fakes::FakeOssStorage storage;
    fakes::FakeDocumentService docs{server, storage};
    FakeCloudOrderService orders{server};
    _tagPrintJobInfo job;
    std::unique_ptr<Dlg> dlg;
    MailOrderSubmitFlow* flow = nullptr;
    QPointer<CCloudSuccess> notice;
};

TEST_F(MailOrderSubmitWindow, BalanceOrderEndsWithTheNotice)
{
    open();
    ASSERT_TRUE(dlg->submitButton()->isEnabled());
    clickWidget(dlg->submitButton());
    EXPECT_FALSE(dlg->isEnabled());  // while the upload and the order run
    ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }, 15000));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->parentWidget(), dlg.get());
    EXPECT_EQ(flow->progressWindow()->position(), 100);
    saveScreenshot(*notice, "mail_order_notice");
    ASSERT_EQ(orders.orders().size(), 1u);
    EXPECT_EQ(orders.orders()[0]["print_file"][0]["document_id"].asString(), "123");
    EXPECT_EQ(orders.orders()[0]["print_file"][0]["one_page"].asString(), "12");
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 0u);
    notice->accept();
    EXPECT_TRUE(pumpUntil([&] { return dlg->result() == QDialog::Accepted; }));
}

// Paid by QR code and the order fails: the window stays with the trade number; a retry sends the
// order again without a second payment.
TEST_F(MailOrderSubmitWindow, OrderFailingAfterAQrPaymentKeepsTheWindowForARetry)
{
    open();
    clickWidget(dlg->payButton(2));
    orders.setPaidAfter(1);
    orders.refuseOrders(MailOrderSubmit::kOrderAttempts, fakes::Reply::htmlError());
    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([] { return visible<CThirdPayDlg>() != nullptr; }, 15000));
    saveScreenshot(*visible<CThirdPayDlg>(), "mail_order_qr");
    ASSERT_TRUE(pumpUntil([&] { return visible<QMessageBox>() != nullptr; }, 20000));
    QMessageBox* box = visible<QMessageBox>();
    EXPECT_TRUE(box->text().contains(QStringLiteral("云打印订单生成失败")));
    EXPECT_TRUE(box->text().contains(QStringLiteral("CT1")));
    EXPECT_EQ(flow->paidTrade(), "CT1");
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->isEnabled());
    box->accept();

    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([&] { return !notice.isNull(); }, 15000));
    EXPECT_EQ(orders.orders().size(), 1u);
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 1u);
    EXPECT_EQ(server.requestCount(fakes::FakeDocumentService::kWinOssGet), 1u);
    notice->accept();
}

TEST_F(MailOrderSubmitWindow, AFailedUploadLeavesTheWindowUsable)
{
    open();
    storage.setCallback(fakes::FakeOssStorage::Callback::Fail);
    clickWidget(dlg->submitButton());
    ASSERT_TRUE(pumpUntil([&] { return visible<QMessageBox>() != nullptr; }, 15000));
    EXPECT_EQ(visible<QMessageBox>()->text(), QStringLiteral("文件上传失败"));
    EXPECT_TRUE(dlg->isEnabled());
    EXPECT_FALSE(flow->progressWindow()->isVisible());
    EXPECT_TRUE(orders.orders().empty());
    EXPECT_EQ(server.requestCount(FakeCloudOrderService::kThirdPay), 0u);
    visible<QMessageBox>()->accept();
}

}  // namespace
