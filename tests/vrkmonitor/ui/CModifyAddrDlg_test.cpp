/*
 * Tests the address book window against the fake mail-order service that MailOrderUiTest provides.
 * It covers the listing and its default mark, adding, editing and deleting entries through the
 * editor and the confirm box, a refused change, and the prompt shown when nothing is selected.
 * Modal editors and boxes are answered by callbacks registered with when() before the click that
 * opens them, because those dialogs block the click until they close.
 */
#include "ui/CModifyAddrDlg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "MailOrderUiTest.h"
#include "ui/CAddAddrDlg.h"
#include "ui/CComboxAutoMatch.h"
#include "ui/CModifyAddrIsDelDlg.h"

namespace {

using fakes::FakeMailOrderService;
using fakes::Reply;

class AddressBookWindow : public MailOrderUiTest {
protected:
    // Opens the book and waits for its first list.
    std::unique_ptr<CModifyAddrDlg> open(const AddressInfo& current = {})
    {
        // The last argument is the province file that the editor's combos read. busy() stays true
        // until the first list arrives.
        auto dlg = std::make_unique<CModifyAddrDlg>(api(), current, nullptr, provinceFile());
        dlg->show();
        EXPECT_TRUE(pumpUntil([&] { return !dlg->busy(); }));
        return dlg;
    }

    static QString cell(const CModifyAddrDlg& dlg, int row, int column)
    {
        const QTableWidgetItem* item = dlg.list()->item(row, column);
        // A missing cell reads as an empty string, so a comparison fails instead of dereferencing
        // null.
        return item ? item->text() : QString();
    }

    // Fills the editor that the book opens and saves it.
    static void editWhenShown(std::function<void(CAddAddrDlg&)> fill)
    {
        // Registered before the click, because the editor runs modally and the click does not
        // return until it closes. The callback fills the fields and saves.
        when([] { return modalWindow<CAddAddrDlg>() != nullptr; },
             [fill = std::move(fill)] {
                 CAddAddrDlg* editor = modalWindow<CAddAddrDlg>();
                 fill(*editor);
                 clickWidget(editor->saveButton());
             });
    }
};

TEST_F(AddressBookWindow, ListsTheBookWithTheDefaultMarked)
{
    auto dlg = open();
    ASSERT_EQ(dlg->list()->rowCount(), 2);
    EXPECT_EQ(cell(*dlg, 0, 1), "张三 13800000001 北京市市辖区海淀区中关村大街1号");
    // Column 0 holds only the default mark. The default entry, id 2, is also the one selected on
    // opening.
    EXPECT_EQ(cell(*dlg, 0, 0), "");
    EXPECT_EQ(cell(*dlg, 1, 0), "默认");
    EXPECT_EQ(dlg->current().nAddressId, 2);
    EXPECT_TRUE(dlg->list()->item(1, 1)->isSelected());
    saveScreenshot(*dlg, "address_book");
}

TEST_F(AddressBookWindow, AddingSelectsTheNewAddressAndChoosingHandsItBack)
{
    auto dlg = open();
    editWhenShown([](CAddAddrDlg& editor) {
        editor.nameEdit()->setText("赵六");
        editor.mobileEdit()->setText("13600000006");
        editor.provinceCombo()->setCurrentIndex(editor.provinceCombo()->findText("四川省"));
        editor.streetEdit()->setText("天府大道99号");
    });
    clickWidget(dlg->addButton());
    ASSERT_TRUE(pumpUntil([&] { return !dlg->busy() && dlg->list()->rowCount() == 3; }));
    // The new address becomes current and selected, matching the id the fake assigned to its last
    // entry.
    EXPECT_EQ(dlg->current().nAddressId, service.addresses().back().id);
    EXPECT_TRUE(dlg->list()->item(2, 1)->isSelected());
    EXPECT_TRUE(cell(*dlg, 2, 1).startsWith("赵六 13600000006 四川省成都市"));
    clickWidget(dlg->chooseButton());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->current().strName, u"赵六");
}

TEST_F(AddressBookWindow, AnEditIsHandedBackWithItsNewValues)
{
    auto dlg = open();
    dlg->list()->selectRow(0);
    editWhenShown([](CAddAddrDlg& editor) { editor.streetEdit()->setText("中关村大街2号"); });
    clickWidget(dlg->modifyButton());
    ASSERT_TRUE(pumpUntil([&] { return !dlg->busy() && cell(*dlg, 0, 1).endsWith("2号"); }));
    EXPECT_EQ(dlg->current().nAddressId, 1);
    EXPECT_EQ(dlg->current().strAddress, u"中关村大街2号");
    EXPECT_EQ(service.addresses()[0].address, "中关村大街2号");
}

TEST_F(AddressBookWindow, AFailedChangeShowsTheServersMessage)
{
    auto dlg = open();
    // One refusal with code 7 is queued for the next modify call only.
    service.queueBadReplies(FakeMailOrderService::kModifyAddress, {Reply::refused(7, "该地址暂不支持修改")});
    dlg->list()->selectRow(0);
    editWhenShown([](CAddAddrDlg& editor) { editor.nameEdit()->setText("改名"); });
    QString shown;
    // The message box comes after the editor closes, so its answerer waits for the editor to be
    // gone and captures the box text.
    when([] { return modalWindow<CAddAddrDlg>() == nullptr; }, [&shown] { answerMessageBox(&shown); });
    clickWidget(dlg->modifyButton());
    ASSERT_TRUE(pumpUntil([&] { return !shown.isEmpty() && !dlg->busy(); }));
    EXPECT_EQ(shown, "该地址暂不支持修改");
    // After the refusal, the current address and its row keep the old name.
    EXPECT_EQ(dlg->current().strName, u"张三");
    EXPECT_EQ(cell(*dlg, 0, 1).left(2), "张三");
}

TEST_F(AddressBookWindow, DeleteAsksFirst)
{
    auto dlg = open();
    dlg->list()->selectRow(0);
    QString asked;
    when([] { return modalWindow<CModifyAddrIsDelDlg>() != nullptr; },
         [&asked] {
             CModifyAddrIsDelDlg* confirm = modalWindow<CModifyAddrIsDelDlg>();
             asked = confirm->messageLabel()->text();
             saveScreenshot(*confirm, "address_delete");
             // Rejecting the confirmation sends no removal request, which the count below checks.
             confirm->reject();
         });
    clickWidget(dlg->deleteButton());
    EXPECT_EQ(asked, "确认删除？\n张三 13800000001 北京市市辖区海淀区中关村大街1号");
    EXPECT_EQ(server.requestCount(FakeMailOrderService::kRemoveAddress), 0u);

    when([] { return modalWindow<CModifyAddrIsDelDlg>() != nullptr; },
         [] { modalWindow<CModifyAddrIsDelDlg>()->accept(); });
    clickWidget(dlg->deleteButton());
    ASSERT_TRUE(pumpUntil([&] { return !dlg->busy() && dlg->list()->rowCount() == 1; }));
    EXPECT_EQ(service.addresses().size(), 1u);
}

TEST_F(AddressBookWindow, NothingSelectedAsksToSelect)
{
    service.setAddresses({});
    auto dlg = open();
    // With an empty book, each of the three buttons shows the same prompt and leaves the window
    // open. answerMessageBox is armed before each click because the box blocks it.
    for (QPushButton* b : {dlg->modifyButton(), dlg->deleteButton(), dlg->chooseButton()}) {
        QString shown;
        answerMessageBox(&shown);
        clickWidget(b);
        EXPECT_EQ(shown, "请选择一项");
    }
    EXPECT_TRUE(dlg->isVisible());
}

}  // namespace
