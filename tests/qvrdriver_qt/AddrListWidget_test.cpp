/*
 * Tests the address book dialog and its editor against a fake HTTP mail-order service. The cases
 * cover loads and failed loads, default marks, string ids, picking by double click, confirmed or
 * refused deletes, stale reload replies, and the editor's province, city and area cascade. Saving
 * is checked as add or modify. The AddressBook fixture writes a province tree file and seeds three
 * addresses for each test. book() builds a widget on the fake server's URL and waits until its
 * load ends, and the helpers click per-row buttons and answer the delete question.
 */
#include "AddrListWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "AddrModifyWidget.h"
#include "FakeHttpServer.h"
#include "FakeMailOrderService.h"
#include "QtTestSupport.h"
#include "TestHome.h"

using fakes::FakeAddress;
using fakes::FakeHttpServer;
using fakes::FakeMailOrderService;
using fakes::Reply;

namespace {

// Each province lists its cities and each city its areas; the first two provinces have one city
// each and the third has two, which the editor tests index into.
const char* kProvinces = R"([
  {"name":"北京市","city":[{"name":"市辖区","area":["东城区","海淀区"]}]},
  {"name":"上海市","city":[{"name":"市辖区","area":["黄浦区","浦东新区"]}]},
  {"name":"广东省","city":[{"name":"广州市","area":["天河区"]},{"name":"深圳市","area":["南山区","福田区"]}]}])";

class AddressBook : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        TestHome::writeFile(home / "province.json", kProvinces);
        // The fields run id, name, phone, province, city, area, detail address, and a default
        // flag; ids 1 and 2 are both marked default.
        service.setAddresses({
            {1, "张三", "13800000001", "北京市", "市辖区", "海淀区", "中关村大街1号", 1},
            {2, "李四", "13900000002", "上海市", "市辖区", "浦东新区", "世纪大道100号", 1},
            {3, "王五", "13700000003", "广东省", "深圳市", "南山区", "科技园1号", 0},
        });
    }
    std::unique_ptr<AddrListWidget> book()
    {
        // The caller waits here until is_loading turns false, so each test starts after the first
        // address list has been answered.
        auto w = std::make_unique<AddrListWidget>(QString::fromStdString(server.baseUrl()), QStringLiteral("tok"));
        w->set_province_file((home / "province.json").string());
        EXPECT_TRUE(pumpUntil([&] { return !w->is_loading(); }));
        return w;
    }
    QPushButton* rowButton(AddrListWidget& w, int row, int column)
    {
        // Per-row buttons sit in columns 0 (default mark), 4 (edit) and 5 (delete); a row without
        // that widget gives nullptr.
        return qobject_cast<QPushButton*>(w.treeWidget->itemWidget(w.treeWidget->topLevelItem(row), column));
    }
    AddrModifyWidget* openEditor(AddrListWidget& w, int row)
    {
        rowButton(w, row, 4)->click();
        return w.editor();
    }
    // Answers the delete question.
    void answer(AddrListWidget& w, QMessageBox::StandardButton b)
    {
        auto* box = w.findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("确定删除？"));
        // Clicking the chosen button in the box answers the question the widget asked.
        box->button(b)->click();
    }
    TestHome home;
    FakeHttpServer server;
    FakeMailOrderService service{server};
};

TEST_F(AddressBook, AFailedLoadSaysSoInsteadOfShowingAnEmptyBook)
{
    // Only the next list reply is bad, so the reload below gets the fake's normal three addresses.
    service.queueBadReplies(FakeMailOrderService::kAddressList, {Reply::htmlError()});
    auto w = book();
    EXPECT_EQ(w->treeWidget->topLevelItemCount(), 0);
    EXPECT_TRUE(w->lb_failed->isVisibleTo(w.get()));
    w->show();
    saveScreenshot(*w, "qvrdriver_address_book_failed");
    w->reload();
    ASSERT_TRUE(pumpUntil([&] { return !w->is_loading(); }));
    EXPECT_EQ(w->treeWidget->topLevelItemCount(), 3);
    EXPECT_FALSE(w->lb_failed->isVisibleTo(w.get()));
}

TEST_F(AddressBook, ShowsEveryAddressWithItsDefaultMark)
{
    auto w = book();
    ASSERT_EQ(w->treeWidget->topLevelItemCount(), 3);
    EXPECT_EQ(w->treeWidget->topLevelItem(1)->text(3), QStringLiteral("上海市市辖区浦东新区世纪大道100号"));
    EXPECT_EQ(w->addresses[1].summary, QStringLiteral("李四 13900000002 上海市市辖区浦东新区世纪大道100号"));
    EXPECT_NE(rowButton(*w, 0, 0), nullptr);
    EXPECT_NE(rowButton(*w, 1, 0), nullptr) << "two defaults both show the mark";
    EXPECT_EQ(rowButton(*w, 2, 0), nullptr);
    w->show();
    saveScreenshot(*w, "qvrdriver_address_book");
}

TEST_F(AddressBook, AFailedOrEmptyListShowsAnEmptyTable)
{
    // Each bad reply is queued just before a fresh widget is built, so it answers that widget's
    // first load.
    for (Reply bad : {Reply::empty(), Reply::notJson(), Reply::noCode(), Reply::refused(1, "x"), Reply::htmlError()}) {
        service.queueBadReplies(FakeMailOrderService::kAddressList, {bad});
        auto w = book();
        EXPECT_EQ(w->treeWidget->topLevelItemCount(), 0);
        EXPECT_TRUE(w->addresses.isEmpty());
    }
    service.setAddresses({});
    auto w = book();
    EXPECT_EQ(w->treeWidget->topLevelItemCount(), 0);
}

TEST_F(AddressBook, AStringIdIsStillAnId)
{
    Json::Value entry;
    // The id arrives as a JSON string, must be read as 42, and is sent back as "42" in the modify
    // request.
    entry["id"] = "42";
    entry["name"] = "赵六";
    Json::Value data(Json::arrayValue);
    data.append(entry);
    service.queueBadReplies(FakeMailOrderService::kAddressList, {Reply::ok(data)});
    auto w = book();
    ASSERT_EQ(w->addresses.size(), 1);
    EXPECT_EQ(w->addresses[0].id, 42);

    AddrModifyWidget* editor = openEditor(*w, 0);
    ASSERT_NE(editor, nullptr);
    editor->led_phone->setText(QStringLiteral("13500000005"));
    editor->led_addr->setText(QStringLiteral("人民路5号"));
    editor->pushButton->click();
    // The save button is disabled while a request is out, so it being enabled again marks the
    // answer.
    ASSERT_TRUE(pumpUntil([&] { return editor->pushButton->isEnabled(); }));
    ASSERT_EQ(server.requests(FakeMailOrderService::kModifyAddress).size(), 1u) << "a modify, never an add";
    EXPECT_EQ(server.requests(FakeMailOrderService::kModifyAddress)[0].json()["id"], "42");
    EXPECT_TRUE(server.requests(FakeMailOrderService::kAddAddress).empty());
}

TEST_F(AddressBook, DoubleClickPicksTheRowAndClosingPicksNothing)
{
    auto w = book();
    w->open();
    const QModelIndex third = w->treeWidget->model()->index(2, 1);
    // The signal is emitted directly with the index of row 2, column 1; that row's id 3 must be
    // picked.
    emit w->treeWidget->doubleClicked(third);
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_EQ(w->selected_row, 2);
    EXPECT_EQ(w->selected_id, 3);

    auto closed = book();
    closed->open();
    closed->reject();
    // Rejecting the dialog leaves the row at -1 and the id at 0.
    EXPECT_EQ(closed->selected_row, -1);
    EXPECT_EQ(closed->selected_id, 0);
}

TEST_F(AddressBook, DeleteConfirmedRemovesThatRowAndTheOthersStillEditTheirOwn)
{
    auto w = book();
    rowButton(*w, 1, 5)->click();
    answer(*w, QMessageBox::Yes);
    // Deleting row 1 (id 2) moves the former row 2 up; its edit button must then open that row's
    // own address.
    ASSERT_TRUE(pumpUntil([&] { return w->treeWidget->topLevelItemCount() == 2; }));
    ASSERT_EQ(server.requests(FakeMailOrderService::kRemoveAddress).size(), 1u);
    EXPECT_EQ(server.requests(FakeMailOrderService::kRemoveAddress)[0].json()["id"], "2");
    EXPECT_EQ(w->addresses[1].id, 3);
    AddrModifyWidget* editor = openEditor(*w, 1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->led_name->text(), QStringLiteral("王五"));
}

TEST_F(AddressBook, DeleteAnsweredNoOrRefusedKeepsTheRow)
{
    auto w = book();
    rowButton(*w, 0, 5)->click();
    answer(*w, QMessageBox::No);
    // The 100 ms pump uses a predicate that is never true, giving a request sent by mistake time
    // to arrive.
    pumpUntil([] { return false; }, 100);
    EXPECT_TRUE(server.requests(FakeMailOrderService::kRemoveAddress).empty());

    service.queueBadReplies(FakeMailOrderService::kRemoveAddress, {Reply::refused(2, "收货地址不存在")});
    std::optional<bool> removed;
    QObject::connect(w.get(), &AddrListWidget::removed, [&](bool ok, const QString&) { removed = ok; });
    rowButton(*w, 0, 5)->click();
    answer(*w, QMessageBox::Yes);
    ASSERT_TRUE(pumpUntil([&] { return removed.has_value(); }));
    EXPECT_FALSE(*removed);
    EXPECT_EQ(w->treeWidget->topLevelItemCount(), 3);
}

TEST_F(AddressBook, ANewerReloadDropsTheOlderReply)
{
    auto w = book();
    Json::Value stale(Json::arrayValue);
    stale.append(Json::Value(Json::objectValue));
    // The first reload gets a one-entry list answered after 300 ms; the second reload goes out
    // once the first request is seen, and the later, stale reply must not replace its full list.
    service.queueBadReplies(FakeMailOrderService::kAddressList, {Reply::ok(stale).after(std::chrono::milliseconds(300))});
    w->reload();
    ASSERT_TRUE(pumpUntil([&] { return server.requests(FakeMailOrderService::kAddressList).size() == 2; }));
    w->reload();
    ASSERT_TRUE(pumpUntil([&] { return !w->is_loading(); }));
    pumpUntil([] { return false; }, 500);
    EXPECT_EQ(w->addresses.size(), 3);
}

TEST_F(AddressBook, EditorOpensWithTheAddressOrTheFirstEntries)
{
    auto w = book();
    AddrModifyWidget* editor = openEditor(*w, 2);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->cbx_province->currentText(), QStringLiteral("广东省"));
    EXPECT_EQ(editor->cbx_city->currentText(), QStringLiteral("深圳市"));
    EXPECT_EQ(editor->cbx_area->currentText(), QStringLiteral("南山区"));
    EXPECT_FALSE(editor->cb_default->isChecked());
    saveScreenshot(*editor, "qvrdriver_address_editor");

    editor->cbx_province->setCurrentIndex(0);
    // Choosing the first province resets city and area to that province's first entries.
    EXPECT_EQ(editor->cbx_city->count(), 1);
    EXPECT_EQ(editor->cbx_area->currentText(), QStringLiteral("东城区"));
    editor->reject();

    Address elsewhere;
    elsewhere.province = QStringLiteral("火星");
    // A province missing from the tree falls back to the first province and its first area.
    AddrModifyWidget fresh(&elsewhere, QString(), QString(), nullptr, (home / "province.json").string());
    EXPECT_EQ(fresh.cbx_province->currentText(), QStringLiteral("北京市"));
    EXPECT_EQ(fresh.cbx_area->currentText(), QStringLiteral("东城区"));
}

TEST_F(AddressBook, SavingSendsAddOrModifyAndReloads)
{
    auto w = book();
    w->btnAdd->click();
    AddrModifyWidget* editor = w->editor();
    ASSERT_NE(editor, nullptr);
    editor->led_name->setText(QStringLiteral("孙七"));
    editor->led_phone->setText(QStringLiteral("13600000004"));
    // Province index 2 and city index 1 select the third province's second city, whose first area
    // appears in the request.
    editor->cbx_province->setCurrentIndex(2);
    editor->cbx_city->setCurrentIndex(1);
    editor->led_addr->setText(QStringLiteral("深南大道2号"));
    editor->cb_default->setChecked(true);
    editor->pushButton->click();
    // The wait ends only once the editor has closed and the reload following the save has brought
    // four addresses.
    ASSERT_TRUE(pumpUntil([&] { return w->editor() == nullptr && !w->is_loading() && w->addresses.size() == 4; }));
    const Json::Value added = server.requests(FakeMailOrderService::kAddAddress).at(0).json();
    // An add sends no id, and the default flag goes as the string "1".
    EXPECT_FALSE(added.isMember("id"));
    EXPECT_EQ(added["default"], "1");
    EXPECT_EQ(added["area"], "南山区");

    editor = openEditor(*w, 0);
    editor->led_name->setText(QStringLiteral("张三丰"));
    editor->pushButton->click();
    ASSERT_TRUE(pumpUntil([&] { return w->editor() == nullptr && !w->is_loading(); }));
    const Json::Value modified = server.requests(FakeMailOrderService::kModifyAddress).at(0).json();
    EXPECT_EQ(modified["id"], "1");
    EXPECT_EQ(modified["default"], "0") << "the new default took the mark from the others";
    EXPECT_EQ(w->addresses[0].name, QStringLiteral("张三丰"));
}

TEST_F(AddressBook, AMissingFieldOrARefusedSaveKeepsTheEditorOpen)
{
    auto w = book();
    AddrModifyWidget* editor = openEditor(*w, 0);
    const std::pair<QLineEdit*, const char*> fields[] = {
        {editor->led_name, "请填写收件人"}, {editor->led_phone, "请填写联系电话"}, {editor->led_addr, "请填写详细地址"}};
    for (const auto& [field, message] : fields) {
        const QString kept = field->text();
        // Text made only of spaces counts as empty.
        field->setText(QStringLiteral("  "));
        editor->pushButton->click();
        EXPECT_EQ(editor->lb_message->text(), QString::fromUtf8(message));
        EXPECT_TRUE(editor->isVisible());
        field->setText(kept);
    }
    Address blank;
    AddrModifyWidget noTree(&blank, QString::fromStdString(server.baseUrl()), QStringLiteral("tok"), nullptr,
                            (home / "missing.json").string());
    noTree.led_name->setText(QStringLiteral("孙七"));
    noTree.led_phone->setText(QStringLiteral("13600000004"));
    noTree.led_addr->setText(QStringLiteral("深南大道2号"));
    noTree.pushButton->click();
    EXPECT_EQ(noTree.lb_message->text(), QStringLiteral("请选择省份"));
    EXPECT_TRUE(server.requests(FakeMailOrderService::kModifyAddress).empty());
    EXPECT_TRUE(server.requests(FakeMailOrderService::kAddAddress).empty());

    editor->led_phone->clear();
    editor->pushButton->click();
    EXPECT_EQ(editor->lb_message->text(), QStringLiteral("请填写联系电话"));

    editor->led_phone->setText(QStringLiteral("13800000001"));
    // The refusal's own message is shown first, then the empty reply gets the generic network
    // message; both leave the editor open.
    service.queueBadReplies(FakeMailOrderService::kModifyAddress, {Reply::refused(9, "手机号格式不正确"), Reply::empty()});
    editor->pushButton->click();
    ASSERT_TRUE(pumpUntil([&] { return editor->pushButton->isEnabled(); }));
    EXPECT_EQ(editor->lb_message->text(), QStringLiteral("手机号格式不正确"));
    editor->pushButton->click();
    ASSERT_TRUE(pumpUntil([&] { return editor->pushButton->isEnabled(); }));
    EXPECT_EQ(editor->lb_message->text(), QStringLiteral("网络异常，请稍后重试"));
    EXPECT_EQ(w->editor(), editor);
    saveScreenshot(*editor, "qvrdriver_address_editor_refused");
}

}  // namespace
