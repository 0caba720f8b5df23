// The mail-order road of "VrkMonitor cloudprint", as the mode runs it: the QR login, the mail-order
// window with a chosen PDF, the submit that uploads it to the loopback object storage (the
// progress window), the payment from the balance or by QR code, the order the service creates,
// and the order notice, whose close ends the mode.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../vrkmonitor/jobs/BoxTestConfig.h"
#include "../vrkmonitor/ui/UiTestSupport.h"
#include "FakeCloudOrderService.h"
#include "FakeDocumentService.h"
#include "FakeLoginService.h"
#include "FakeMailOrderService.h"
#include "FakeOssStorage.h"
#include "TestHome.h"
#include "TestPdf.h"
#include "cloud/MailOrderSubmit.h"
#include "core/CStatusData.h"
#include "core/WaitController.h"
#include "shell/ModeWiring.h"
#include "shell/QtUiGateway.h"
#include "ui/CCloudModeDlg_LargeFile.h"
#include "ui/CCloudSuccess.h"
#include "ui/CLoginDlg.h"
#include "ui/CThirdPayDlg.h"
#include "ui/CUITimeProcess.h"
#include "ui/CWaitDlg.h"
#include "ui/ImageButton.h"

namespace fs = std::filesystem;
using fakes::FakeCloudOrderService;
using fakes::FakeDocumentService;
using namespace std::chrono_literals;

namespace {

// What the user does, one step per timer tick while the mode's windows run their own loops.
class MailOrderUser : public QObject {
public:
    MailOrderUser(std::string pdf, int payType) : m_pdf(std::move(pdf)), m_payType(payType)
    {
        connect(&m_timer, &QTimer::timeout, this, &MailOrderUser::step);
        m_timer.start(50);
    }

    bool loginSeen = false, progressSeen = false, paySeen = false, noticeSeen = false;
    std::vector<QString> boxes;  // the message boxes' texts, in order

private:
    void step()
    {
        loginSeen = loginSeen || visibleWidget<CLoginDlg>();  // the fake confirms it after a poll
        if (CUITimeProcess* progress = visibleWidget<CUITimeProcess>(); progress && !progressSeen) {
            progressSeen = true;
            saveScreenshot(*progress, QStringLiteral("cloudprint_progress"));
        }
        if (CThirdPayDlg* pay = visibleWidget<CThirdPayDlg>(); pay && !paySeen) {
            paySeen = true;  // the fake reports the payment after a few polls
            saveScreenshot(*pay, QStringLiteral("cloudprint_qr_pay"));
        }
        if (CCloudSuccess* notice = visibleWidget<CCloudSuccess>()) {
            noticeSeen = true;
            saveScreenshot(*notice, QStringLiteral("cloudprint_notice"));
            notice->accept();
            return;
        }
        if (QMessageBox* box = visibleWidget<QMessageBox>()) {
            boxes.push_back(box->text());
            saveScreenshot(*box, QStringLiteral("cloudprint_box%1").arg(boxes.size()));
            QAbstractButton* insist = box->button(QMessageBox::Yes);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("仍然关闭")) insist = b;
            if (insist)
                insist->click();  // the user insists
            else
                box->accept();
            return;
        }
        CCloudModeDlg_LargeFile* dlg = visibleWidget<CCloudModeDlg_LargeFile>();
        if (dlg && m_submitted && !boxes.empty() && dlg->isEnabled() && !m_leaving) {
            m_leaving = true;  // told what went wrong, the user closes the window
            dlg->reject();
            return;
        }
        if (!dlg || m_submitted || !dlg->listsLoaded() || !dlg->idle()) return;
        if (!m_chosen) {
            m_chosen = true;
            dlg->chooseFile(QString::fromStdString(m_pdf));  // what the open-file window hands over
            return;
        }
        if (m_payType != 1) clickWidget(dlg->payButton(m_payType));
        saveScreenshot(*dlg, QStringLiteral("cloudprint_window"));
        m_submitted = true;
        clickWidget(dlg->submitButton());
    }

    std::string m_pdf;
    int m_payType;
    QTimer m_timer;
    bool m_chosen = false;
    bool m_submitted = false;
    bool m_leaving = false;
};

class CloudPrintRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        WaitController::installWindows(&CWaitDlg::showFor);  // as the application does at start
        testApp();
        QApplication::setQuitOnLastWindowClosed(false);
        useBuiltUiResources();
        ASSERT_TRUE(storage.ok());
        Json::Value cfg(Json::objectValue);
        cfg["https_server"] = api.baseUrl();
        cfg["oss_endpoint"] = storage.endpoint();
        ASSERT_TRUE(loadBoxConfig(home, cfg));
        const std::string data = platform::dataDir();
        fs::create_directories(data + "/config");
        ASSERT_TRUE(CStatusData::instance()->init(data + "/config"));
        login.confirmAfter(1);
        orders.setPaidAfter(2);
        pdf = makeTextPdf(home.path(), "季度报告", 3);
        ASSERT_FALSE(pdf.empty()) << "gs could not make the test PDF";
    }

    // The servers stop before the services whose handlers they call go.
    void TearDown() override
    {
        storage.stop();
        api.stop();
    }

    // The whole mode; a watchdog closes what is left open so a stuck road fails instead of hanging.
    void runCloudPrint(MailOrderUser& user, bool ordered = true)
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        });
        watchdog.start(90000);
        AppContext context{gateway, "cloudprint", {}, {}, {}, {}, [] {}};
        buildModeHooks().runCloudPrint(context);
        EXPECT_TRUE(watchdog.isActive()) << "the road did not end by itself";
        EXPECT_TRUE(user.loginSeen);
        EXPECT_TRUE(user.progressSeen);
        EXPECT_EQ(user.noticeSeen, ordered);
    }

    // The stored object is the chosen file, and the one order names its document.
    void expectOrderOfTheUploadedFile()
    {
        const auto objects = storage.objects();
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0].bytes, TestHome::readFile(pdf));
        const auto documents = docs.documents();
        ASSERT_EQ(documents.size(), 1u);
        EXPECT_EQ(documents[0].name, "季度报告.pdf");
        EXPECT_EQ(documents[0].pages, 3);
        const auto created = orders.orders();
        ASSERT_EQ(created.size(), 1u);
        const Json::Value& file = created[0]["print_file"][0];
        EXPECT_EQ(file["document_id"].asString(), documents[0].id);
        EXPECT_EQ(file["one_page"].asString(), "3");
        EXPECT_EQ(created[0]["source"].asString(), "pc");
    }

    TestHome home;
    fakes::FakeHttpServer api;
    fakes::FakeLoginService login{api};
    fakes::FakeMailOrderService shop{api};
    fakes::FakeOssStorage storage;
    FakeDocumentService docs{api, storage};
    FakeCloudOrderService orders{api};
    QtUiGateway gateway;
    std::string pdf;
};

TEST_F(CloudPrintRoad, BalancePaymentEndsWithTheOrderNotice)
{
    MailOrderUser user(pdf, 1);
    runCloudPrint(user);
    expectOrderOfTheUploadedFile();
    EXPECT_FALSE(user.paySeen);
    EXPECT_EQ(api.requestCount(FakeCloudOrderService::kThirdPay), 0u);
}

TEST_F(CloudPrintRoad, QrPaymentEndsWithTheOrderNotice)
{
    MailOrderUser user(pdf, 2);
    runCloudPrint(user);
    expectOrderOfTheUploadedFile();
    EXPECT_TRUE(user.paySeen);
    const auto pays = api.requests(FakeCloudOrderService::kThirdPay);
    ASSERT_EQ(pays.size(), 1u);
    EXPECT_EQ(pays[0].param("pay_type"), "2");
    const Json::Value paid = pays[0].json();
    EXPECT_TRUE(orders.tradePaid("CT1"));
}

// The order's answer comes after the window's time-out: the order exists once, the window says
// it may exist and names the paid trade, and leaving asks first and sets the order aside.
TEST_F(CloudPrintRoad, AnOrderAnswerLostAfterAQrPaymentIsNamedAndNotSentAgain)
{
    orders.setOrderDelay(6s);
    MailOrderUser user(pdf, 2);
    runCloudPrint(user, false);
    ASSERT_EQ(user.boxes.size(), 3u);
    EXPECT_TRUE(user.boxes[0].contains(QStringLiteral("订单请求没有得到确定的结果")));
    EXPECT_TRUE(user.boxes[0].contains(QStringLiteral("CT1")));
    EXPECT_TRUE(user.boxes[1].contains(QStringLiteral("确定关闭吗")));
    // Closed over it, the order is set aside with its numbers, to be told at the next start.
    EXPECT_TRUE(user.boxes[2].contains(QStringLiteral("CT1")));
    EXPECT_TRUE(user.boxes[2].contains(QStringLiteral("下次启动时会再提醒")));
    EXPECT_EQ(api.requestCount(FakeCloudOrderService::kCreateOrder), 1u);
    EXPECT_EQ(orders.orders().size(), 1u);
}

}  // namespace
