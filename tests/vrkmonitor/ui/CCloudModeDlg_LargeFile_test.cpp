/*
 * Drives the mail-order window against a fake service from the MailOrderUiTest fixture. It checks
 * that the lists load, that the price and payment buttons follow the chosen options, that names
 * from the service are cleaned for display, and that the window says why it cannot price or
 * submit. open builds the window with a fixed login and the fixture's job, then waits until the
 * lists are loaded and no request is pending. choosePdf generates a PDF with a given page count
 * and waits again. Each test shapes the fake service first, then opens the window, acts through
 * widgets or emitted signals, and waits for idle before checking.
 */
#include "ui/CCloudModeDlg_LargeFile.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "MailOrderUiTest.h"
#include "PlainText.h"
#include "TestPdf.h"
#include "ui/CCloudSuccess.h"
#include "ui/CComboxAutoMatch.h"
#include "ui/CModifyAddrDlg.h"
#include "ui/ImageButton.h"
#include <QAbstractItemView>
#include <QTableWidget>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using fakes::FakeMailOrderService;
using Dlg = CCloudModeDlg_LargeFile;

class MailOrderWindow : public MailOrderUiTest {
protected:
    std::unique_ptr<Dlg> open()
    {
        // Deps carries the fake server's base URL and a fixed login; every window this fixture
        // opens receives the same default-built job.
        auto dlg = std::make_unique<Dlg>(MailOrderController::Deps{server.baseUrl(), {"tok-1", "10086", u"张三"}}, job,
                                         nullptr, provinceFile());
        dlg->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function returning
        // a value; a timeout is recorded and the window is still returned.
        EXPECT_TRUE(pumpUntil([&] { return dlg->listsLoaded() && dlg->idle(); }));
        return dlg;
    }

    void choosePdf(Dlg& dlg, int pages)
    {
        const std::string pdf = makeTextPdf(home.path(), "季度报告", pages);
        // ASSERT here returns only from choosePdf, so a caller goes on with whatever file it had
        // before.
        ASSERT_FALSE(pdf.empty());
        dlg.chooseFile(QString::fromStdString(pdf));
        ASSERT_TRUE(pumpUntil([&] { return dlg.idle(); }));
    }

    _tagPrintJobInfo job;
};

TEST_F(MailOrderWindow, ListsLoadAndThePriceFollowsTheOptions)
{
    auto dlg = open();
    EXPECT_TRUE(dlg->windowTitle().startsWith("Qivora智能云打印 v"));
    EXPECT_EQ(dlg->addressCombo()->currentText(), "李四 13900000002 上海市市辖区浦东新区世纪大道100号");
    EXPECT_EQ(dlg->servicerCombo()->count(), 2);
    EXPECT_EQ(dlg->servicerCombo()->currentText(), "城东快印（支持彩印/装订）");
    EXPECT_EQ(dlg->accountCombo()->currentText(), "个人账户");
    EXPECT_EQ(dlg->feeLabel()->text(), "--");
    EXPECT_FALSE(dlg->submitButton()->isEnabled());  // nothing to submit to yet
    EXPECT_EQ(dlg->submitButton()->color(ImageButton::BkOut), QColor(200, 200, 200));
    // Recorded so a later check can show that gaining a price does not change the window's height.
    const int heightWithoutPrice = dlg->height();

    choosePdf(*dlg, 12);
    EXPECT_EQ(dlg->toEdit()->text(), "12");
    EXPECT_EQ(dlg->height(), heightWithoutPrice) << "the price detail has its room from the start";
    // School prices for the personal account: 8 a page x 12 + freight 1000.
    EXPECT_EQ(dlg->feeLabel()->text(), "10.96");
    // The balance button shows the account's remaining balance, and the other pay button repeats
    // the total from the fee label.
    EXPECT_EQ(dlg->payButton(1)->text(), "余额支付（剩余50.00zu）");
    EXPECT_EQ(dlg->payButton(2)->text(), "微信支付（10.96元）");

    clickWidget(dlg->radio(Dlg::Duplex));
    EXPECT_TRUE(dlg->radio(Dlg::ShortEdge)->isVisible());
    clickWidget(dlg->radio(Dlg::Binding));
    EXPECT_TRUE(dlg->bindingCombo()->isVisible());
    EXPECT_EQ(dlg->bindingCombo()->currentText(), "骑马钉");
    dlg->copiesEdit()->setText("3");
    // Duplex 14 a page: 14 x 12 = 168 + binding 300 = 468 a copy; x 3 = 1404; freight 1000.
    EXPECT_EQ(dlg->feeLabel()->text(), "24.04");
    // The detail divides the same figures per unit. 14 a page shows as 0.14 over 3 x 12 = 36
    // pages, and 300 binding as 3.00 over 3 copies.
    EXPECT_EQ(dlg->detailLabel(1)->text(), "\n0.14 zu/页× 36页\n3.00 zu/份× 3份\n");
    saveScreenshot(*dlg, "mail_order_price");

    dlg->accountCombo()->setCurrentIndex(2);  // 城南文印社: 1.00 left
    // setCurrentIndex alone does not emit activated, the user-choice signal the window reacts to,
    // so the test emits it by hand.
    emit dlg->accountCombo()->activated(2);
    // With 1.00 left against a 24.04 total, the second pay button is hidden, the balance button
    // says the balance is short, and the order cannot be submitted.
    EXPECT_FALSE(dlg->payButton(2)->isVisible());
    EXPECT_EQ(dlg->payButton(1)->text(), "余额支付（余额不足，剩余1.00zu）");
    EXPECT_FALSE(dlg->controller().canSubmit());
}

// Names from the service: three merchants, one named 10,000 x "N", and pay accounts whose names
// hold a right-to-left override or Hebrew letters before digits.
TEST_F(MailOrderWindow, OutsideNamesNeitherWidenTheWindowNorReorderWhatIsBesideThem)
{
    // Ten thousand characters, far more than any row or tooltip may hold.
    const std::string longName(10000, 'N');
    Json::Value merchants = FakeMailOrderService::sampleMerchants();
    merchants[1]["name"] = longName;
    service.setMerchants(merchants);
    Json::Value accounts = FakeMailOrderService::sampleAccounts();
    accounts[1]["company_name"] = "\u202e启明教育集团 12.50";
    accounts[2]["company_name"] = "\u05e9\u05dc\u05d5\u05dd 12.50";
    service.setAccounts(accounts);
    auto dlg = open();
    ASSERT_EQ(dlg->servicerCombo()->count(), 2);
    const int opened = dlg->width();
    EXPECT_LE(opened, 1000) << "the window fits a 1280 x 800 screen";
    dlg->servicerCombo()->setCurrentIndex(1);
    emit dlg->servicerCombo()->activated(1);
    ASSERT_TRUE(pumpUntil([&] { return dlg->idle(); }));
    EXPECT_EQ(dlg->width(), opened) << "choosing the long name widens nothing";
    EXPECT_LE(dlg->sizeHint().width(), 1000);
    // The shown text is cut to plaintext::kRowChars, while the tooltip keeps enough to include the
    // name and still stays under twice kTipChars.
    EXPECT_LE(dlg->servicerCombo()->currentText().size(), plaintext::kRowChars);
    const QString tip = dlg->servicerCombo()->itemData(1, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("NNNN"))) << "the tooltip holds the name";
    EXPECT_LT(tip.size(), plaintext::kTipChars * 2) << "bounded";
    saveScreenshot(*dlg, "mail_order_long_merchant");

    // The override is gone; the Hebrew name is isolated, so it reorders nothing beside it.
    const QChar fsi(0x2068), pdi(0x2069);
    EXPECT_EQ(dlg->accountCombo()->itemText(1), QStringLiteral("启明教育集团 12.50"));
    // The Hebrew letters stay but are wrapped between FSI and PDI, so their right-to-left run
    // cannot pull the digits or the neighbouring text into it.
    EXPECT_EQ(dlg->accountCombo()->itemText(2), fsi + QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd 12.50") + pdi);
}

TEST_F(MailOrderWindow, ChoosingAnotherAddressReloadsTheMerchants)
{
    service.setMerchantListDelay("上海市", 600ms);
    auto dlg = open();
    ASSERT_EQ(dlg->servicerCombo()->count(), 2);
    // A slow list for the first address must not overwrite the list for the second.
    dlg->addressCombo()->setCurrentIndex(1);
    emit dlg->addressCombo()->activated(1);
    dlg->addressCombo()->setCurrentIndex(0);
    emit dlg->addressCombo()->activated(0);
    ASSERT_TRUE(pumpUntil([&] { return dlg->idle(); }));
    EXPECT_EQ(dlg->servicerCombo()->count(), 3);  // 北京市 has its own merchant
    EXPECT_EQ(dlg->controller().servicers().size(), 3u);
}

TEST_F(MailOrderWindow, TheMerchantsOffersShowAndHideOptions)
{
    auto dlg = open();
    choosePdf(*dlg, 2);
    // Picking 16K also selects the Paper60 option.
    clickWidget(dlg->radio(Dlg::K16));
    EXPECT_TRUE(dlg->radio(Dlg::Paper60)->isChecked());
    QString shown;
    answerMessageBox(&shown);
    clickWidget(dlg->radio(Dlg::Colour));
    // The first merchant refuses colour on this paper; after the box is answered, the choice falls
    // back to Mono.
    EXPECT_EQ(shown, "暂不支持该纸张类型彩色打印");
    EXPECT_TRUE(dlg->radio(Dlg::Mono)->isChecked());

    dlg->servicerCombo()->setCurrentIndex(1);  // no colour, no duplex, no 8K/16K, no freight
    emit dlg->servicerCombo()->activated(1);
    for (int id : {Dlg::Colour, Dlg::Duplex, Dlg::K8, Dlg::K16, Dlg::Paper60, Dlg::Binding})
        EXPECT_FALSE(dlg->radio(id)->isVisible()) << id;
    // Choices the second merchant lacks fall back to A4 and Paper70.
    EXPECT_TRUE(dlg->radio(Dlg::A4)->isChecked());
    EXPECT_TRUE(dlg->radio(Dlg::Paper70)->isChecked());
    // With no freight, the fee is shown as unknown and the second pay button drops its amount.
    EXPECT_EQ(dlg->feeLabel()->text(), "未知");
    EXPECT_EQ(dlg->payButton(2)->text(), "微信支付");
    // Grey, and saying why beside it.
    EXPECT_FALSE(dlg->submitButton()->isEnabled());
    EXPECT_EQ(dlg->reasonLabel()->text().toStdString(), MailOrderController::kNoFreightText);
    // A predicate that never holds makes pumpUntil simply wait 100 ms; its false result is
    // ignored.
    pumpUntil([] { return false; }, 100);  // laid out before the picture
    saveScreenshot(*dlg, "mail_order_no_freight");
}

// Where the window cannot price or order, the line beside "提交" says why; a file of a type the
// service does not print is refused when it is chosen, by name.
TEST_F(MailOrderWindow, ItSaysWhyThereIsNoPriceOrOrder)
{
    auto dlg = open();
    EXPECT_EQ(dlg->reasonLabel()->text(), "请选择要打印的文件");
    choosePdf(*dlg, 3);
    EXPECT_TRUE(dlg->reasonLabel()->text().isEmpty());
    const QString pdf = dlg->fileEdit()->text();

    const std::filesystem::path ps = home.path() / "海报.ps";
    TestHome::writeFile(ps, "%!PS-Adobe-3.0\nshowpage\n");
    QString shown;
    answerMessageBox(&shown);
    // The wait is on the captured text rather than on idle, so it ends as soon as the refusal box
    // has been answered.
    dlg->chooseFile(QString::fromStdString(ps.string()));
    ASSERT_TRUE(pumpUntil([&] { return !shown.isEmpty(); }));
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8(MailOrderController::kUnsupportedText))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("海报.ps")));
    EXPECT_EQ(dlg->fileEdit()->text(), pdf) << "the refused file is not taken";

    const std::filesystem::path doc = home.path() / "合同.docx";
    // 4096 filler bytes under a .docx name.
    TestHome::writeFile(doc, std::string(4096, 'x'));
    dlg->chooseFile(QString::fromStdString(doc.string()));
    ASSERT_TRUE(pumpUntil([&] { return dlg->idle(); }));
    dlg->toEdit()->clear();  // a document gives no page count: the user gives the range
    EXPECT_EQ(dlg->reasonLabel()->text(), "请填写打印范围");
    dlg->toEdit()->setText("2");
    EXPECT_TRUE(dlg->reasonLabel()->text().isEmpty());
    EXPECT_TRUE(dlg->controller().canSubmit());
    // Once a range is given, the order can be submitted; a copy count of zero brings a reason
    // back.
    dlg->copiesEdit()->setText("0");
    EXPECT_EQ(dlg->reasonLabel()->text(), "打印份数异常");
}

// A file name with a right-to-left override ("a<RLO>xcod.pdf" would read "afdp.docx") shows as
// it is spelled; names with line breaks show on one line; a long merchant name's drop-down list
// stays within the window.
TEST_F(MailOrderWindow, FileAndMerchantNamesShowAsSpelledOnOneLine)
{
    Json::Value merchants = FakeMailOrderService::sampleMerchants();
    // Each run of line breaks or control characters becomes a single space, as the expected item
    // text shows.
    merchants[0]["name"] = "城东\r\n快印\x01\u0085店";
    // 300 characters, enough that the popup would outgrow the window if its width followed the
    // text.
    merchants[1]["name"] = std::string(300, 'M');
    service.setMerchants(merchants);
    auto dlg = open();
    ASSERT_EQ(dlg->servicerCombo()->count(), 2);
    EXPECT_EQ(dlg->servicerCombo()->itemText(0), QStringLiteral("城东 快印 店（支持彩印/装订）"));
    dlg->servicerCombo()->showPopup();
    // The popup is a separate top-level window holding the list view, so its width is read from
    // that window.
    QWidget* popup = dlg->servicerCombo()->view()->window();
    ASSERT_TRUE(pumpUntil([&] { return popup->isVisible(); }));
    EXPECT_LE(popup->width(), dlg->width());
    saveScreenshot(*popup, "mail_order_merchant_list");
    dlg->servicerCombo()->hidePopup();

    const std::string pdf = makeTextPdf(home.path(), "a\u202excod", 1);
    ASSERT_FALSE(pdf.empty());
    dlg->chooseFile(QString::fromStdString(pdf));
    ASSERT_TRUE(pumpUntil([&] { return dlg->idle(); }));
    const QString shownName = dlg->fileEdit()->text();
    // The shown name loses U+202E while the controller keeps the chosen path with it, so the file
    // actually used is still the chosen one.
    EXPECT_TRUE(shownName.endsWith(QStringLiteral("/axcod.pdf"))) << shownName.toStdString();
    EXPECT_FALSE(shownName.contains(QChar(0x202e)));
    EXPECT_EQ(dlg->controller().options().path, pdf) << "the file itself is the one chosen";
    pumpUntil([] { return false; }, 100);
    saveScreenshot(*dlg, "mail_order_rlo_file");
}

TEST_F(MailOrderWindow, EscapeAndEnterNeverEndTheWindow)
{
    auto dlg = open();
    bool submitted = false;
    // The handler replaces the real submission, so the test sees whether submit fired without
    // placing an order.
    dlg->setSubmitHandler([&submitted](Dlg&) { submitted = true; });
    choosePdf(*dlg, 1);
    ASSERT_TRUE(dlg->submitButton()->isEnabled());
    EXPECT_EQ(dlg->submitButton()->text(), "提交");
    // By default a QDialog closes on Escape and takes Enter for its default button; this window
    // must do neither and must not submit.
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &press);
    }
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(submitted);
    clickWidget(dlg->submitButton());
    EXPECT_TRUE(submitted);
}

TEST_F(MailOrderWindow, TheAddressBookHandsBackTheChosenAddress)
{
    auto dlg = open();
    // Once the address book is modal and has stopped loading, the first row is picked and choose
    // is pressed.
    when([] { return modalWindow<CModifyAddrDlg>() && !modalWindow<CModifyAddrDlg>()->busy(); },
         [] {
             CModifyAddrDlg* book = modalWindow<CModifyAddrDlg>();
             book->list()->selectRow(0);
             clickWidget(book->chooseButton());
         });
    clickWidget(dlg->addressButton());
    // Three merchants show that the merchant list was reloaded for the address handed back.
    ASSERT_TRUE(pumpUntil([&] { return dlg->idle() && dlg->servicerCombo()->count() == 3; }));
    EXPECT_EQ(dlg->addressCombo()->currentIndex(), 0);
}

TEST(OrderNotice, ShowsWhereToFollowTheOrder)
{
    // This test has no MailOrderUiTest fixture, so the application and the built resources are set
    // up by hand.
    testApp();
    useBuiltUiResources();
    CCloudSuccess notice;
    notice.show();
    EXPECT_EQ(notice.messageLabel()->text(), "云打印订单已生成，请前往移动端查看。");
    saveScreenshot(notice, "order_notice");
}

}  // namespace
