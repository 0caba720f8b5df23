#include "MainWidget.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>
#include <filesystem>

#include "CloudWidget.h"
#include "CloudWidget2.h"
#include "Config.h"
#include "MoneyJournal.h"
#include "OrderState.h"
#include "QtTestSupport.h"
#include "QvrUIFileList.h"
#include "SingleInstance.h"
#include "Status.h"
#include "TestHome.h"
#include "platform/FileLock.h"

namespace {

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        testApp();
        Status::instance()->values.clear();
        Status::instance()->drag_enabled = true;
    }

    // A login window stand-in: the user it gives, and how often and how it ran.
    MainWidget::LoginRunner login(std::optional<LoginResult> user)
    {
        return [this, user](bool reset) {
            runs.push_back(reset);
            return user;
        };
    }
    std::vector<bool> runs;
    TestHome home;
    const Config config{QString::fromStdString((home / "none.json").string())};
};

TEST_F(Window, AHandedOverLoginNeedsNoLoginWindow)
{
    Status::instance()->set_user("t-1", "7", "张三");
    MainWidget window(login(std::nullopt), config);
    EXPECT_TRUE(window.m_login_ok);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(window.welcome_label()->text(), QStringLiteral("您好，张三，欢迎使用Veruzezadirudor"));
    EXPECT_EQ(window.size(), QSize(989, 525));
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("Veruzezadirudor ")));
    window.show();
    EXPECT_TRUE(window.step1()->isVisible());
    EXPECT_FALSE(window.step2()->isVisible());
    saveScreenshot(window, "qvrdriver_main");
    emit window.step1()->go_next();
    EXPECT_TRUE(window.step2()->isVisible());
    EXPECT_FALSE(window.step1()->isVisible());
    emit window.step2()->go_prev();
    EXPECT_TRUE(window.step1()->isVisible());
}

TEST_F(Window, WithoutATokenTheLoginRunsAndItsUserIsKept)
{
    MainWidget window(login(LoginResult{"t-2", "8", "李四"}), config);
    EXPECT_TRUE(window.m_login_ok);
    EXPECT_EQ(runs, std::vector<bool>{false});
    EXPECT_EQ(Status::instance()->get_token(), QStringLiteral("t-2"));
    EXPECT_NE(window.welcome_label()->text().indexOf(QStringLiteral("李四")), -1);
}

TEST_F(Window, ARefusedLoginLeavesTheWindowUnshown)
{
    MainWidget window(login(std::nullopt), config);
    EXPECT_FALSE(window.m_login_ok);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(Window, LogoutLogsInAgainOrEndsTheProgram)
{
    Status::instance()->set_user("t-1", "7", "张三");
    std::optional<LoginResult> next = LoginResult{"t-3", "9", "王五"};
    MainWidget window([&](bool reset) {
        runs.push_back(reset);
        return next;
    }, config);
    window.show();
    window.findChild<QToolButton*>(QStringLiteral("btn_logout"))->click();
    EXPECT_EQ(runs, std::vector<bool>{true});  // the stored login is forgotten first
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(Status::instance()->get_token(), QStringLiteral("t-3"));
    EXPECT_NE(window.welcome_label()->text().indexOf(QStringLiteral("王五")), -1);

    next.reset();
    window.findChild<QToolButton*>(QStringLiteral("btn_logout"))->click();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(Window, ALoginAsAnotherUserRebuildsBothOrderSteps)
{
    Status::instance()->set_user("t-1", "7", "张三");
    std::optional<LoginResult> next = LoginResult{"t-1b", "7", "张三"};
    MainWidget window([&](bool) { return next; }, config);
    window.show();
    emit window.step1()->go_next();
    QPointer<CloudWidget> step1 = window.step1();
    QPointer<CloudWidget2> step2 = window.step2();
    QToolButton* logout = window.findChild<QToolButton*>(QStringLiteral("btn_logout"));

    // The same user again keeps what both steps hold, and the page the user was on.
    logout->click();
    EXPECT_EQ(window.step1(), step1.data());
    EXPECT_EQ(window.step2(), step2.data());
    EXPECT_TRUE(step2->isVisible());
    EXPECT_EQ(Status::instance()->get_token(), QStringLiteral("t-1b"));

    // Another user starts afresh on step 1.
    next = LoginResult{"t-9", "9", "王五"};
    logout->click();
    EXPECT_TRUE(step1.isNull());
    EXPECT_TRUE(step2.isNull());
    ASSERT_NE(window.step1(), nullptr);
    EXPECT_TRUE(window.step1()->isVisible());
    EXPECT_FALSE(window.step2()->isVisible());
    emit window.step1()->go_next();
    EXPECT_TRUE(window.step2()->isVisible());
}

TEST_F(Window, TheOrderIsDoneClosesTheWindow)
{
    Status::instance()->set_user("t-1", "7", "张三");
    MainWidget window(login(std::nullopt), config);
    window.show();
    emit window.step2()->go_hide();
    EXPECT_FALSE(window.isVisible());
    window.show();
    emit window.step2()->go_success();
    EXPECT_FALSE(window.isVisible());
}

// The message box a window shows; null when none shows in time.
QMessageBox* visibleBox()
{
    QMessageBox* found = nullptr;
    pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) found = box;
        return found != nullptr;
    });
    return found;
}

// The visible box whose text holds that part; null when none shows in time.
QMessageBox* boxSaying(const QString& part)
{
    QMessageBox* found = nullptr;
    pumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text().contains(part)) found = box;
        return found != nullptr;
    });
    return found;
}

TEST_F(Window, ANoticeOfMoneyInDoubtShowsAfterTheLoginAndGoesOnlyOnceClosed)
{
    Status::instance()->set_user("t-1", "7", "张三");
    MoneyJournal journal;
    const auto notice = [](const char* user, const char* trade) {
        MoneyJournal::Entry e;
        e.id = MoneyJournal::newId();
        e.program = MoneyJournal::kQvrdriver;
        e.user = user;
        e.state = MoneyJournal::State::Notice;
        e.what = "paid by QR, no order was made";
        e.trade = trade;
        e.amountFen = 1800;
        return e;
    };
    ASSERT_TRUE(journal.put(notice("7", "T-7")));
    ASSERT_TRUE(journal.put(notice("9", "T-9")));
    const auto entriesOf = [&](const char* user) { return journal.entriesOf(MoneyJournal::kQvrdriver, user).entries; };
    {
        MainWidget window(login(std::nullopt), config);
        window.show();
        QMessageBox* box = visibleBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), MoneyJournal::notice(entriesOf("7")));
        // Shown is not yet seen: a kill now brings it back at the next start.
        EXPECT_EQ(entriesOf("7").size(), 1u);
        box->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(pumpUntil([&] { return entriesOf("7").empty(); }));  // removed off the GUI thread
        EXPECT_FALSE(window.step2()->locked());
    }
    EXPECT_EQ(entriesOf("9").size(), 1u);

    // A journal that cannot be read is told, never passed over in silence.
    TestHome::writeFile(MoneyJournal::defaultPath(), "{\"entries\": [tr");
    MainWidget window(login(std::nullopt), config);
    window.show();
    QMessageBox* box = visibleBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), MoneyJournal::damagedNotice());
    box->button(QMessageBox::Ok)->click();

    // Nor one whose lock another program holds: the user hears why nothing was resumed yet.
    platform::FileLock held;
    ASSERT_TRUE(held.lock(MoneyJournal::defaultPath() + ".lock"));
    MainWidget busy(login(std::nullopt), config);
    busy.show();
    QMessageBox* told = boxSaying(QStringLiteral("支付记录暂时无法读取（正被另一个程序使用）"));
    ASSERT_NE(told, nullptr);
    EXPECT_FALSE(busy.step2()->locked());
}

// A journal set aside whole (one id twice, or bytes that are no UTF-8) is told with every entry
// that can still be read, a paid one with its trade and amount, never as a bare "unreadable".
TEST_F(Window, ASetAsideJournalIsToldWithEveryEntryItHolds)
{
    Status::instance()->set_user("t-1", "7", "张三");
    const std::string paid =
        R"({"id":"e-1","program":"qvrdriver_qt","user":"7","state":"paid_no_order","what":"paid by QR","order":"",)"
        R"("trade":"T-77","amount_fen":1800,"resume":{},"when":1700000000})";
    const std::string other =
        R"({"id":"%ID%","program":"qvrdriver_qt","user":"7","state":"qr_shown","what":"%WHAT%","order":"",)"
        R"("trade":"T-78","amount_fen":250,"resume":{},"when":1700000000})";
    const auto with = [&](const char* id, const char* what) {
        std::string e = other;
        e.replace(e.find("%ID%"), 4, id);
        e.replace(e.find("%WHAT%"), 6, what);
        return R"({"entries":[)" + paid + "," + e + R"(],"untold":[]})";
    };
    std::filesystem::create_directories(std::filesystem::path(MoneyJournal::defaultPath()).parent_path());
    for (const std::string& journal : {with("e-1", "shown"), with("e-2", "bad \xff byte"), with("e-2", "bad \xC0\x80")}) {
        TestHome::writeFile(MoneyJournal::defaultPath(), journal);
        MainWidget window(login(std::nullopt), config);
        window.show();
        QMessageBox* told = boxSaying(QStringLiteral("无法恢复"));
        ASSERT_NE(told, nullptr) << journal;
        for (const char* known : {"T-77", "18.00元", "（记录为已支付）"})
            EXPECT_TRUE(told->text().contains(QString::fromUtf8(known))) << known << "\n" << told->text().toStdString();
        told->button(QMessageBox::Ok)->click();
        std::filesystem::remove(MoneyJournal::defaultPath());
    }
}

TEST_F(Window, EveryKeptEntryIsResumedOrToldAndABadOneNeverBlocksAGoodOne)
{
    Status::instance()->set_user("t-1", "7", "张三");
    const auto kept = [](const char* trade, int64_t amount) {
        MoneyJournal::Entry e;
        e.id = MoneyJournal::newId();
        e.program = MoneyJournal::kQvrdriver;
        e.user = "7";
        e.state = MoneyJournal::State::Unknown;
        e.trade = trade;
        e.amountFen = amount;
        e.resume["body"] = R"({"company_id":0,"print_file":[{"document_id":"d-1"}]})";
        e.resume["pay_type"] = 1;
        e.resume["company_id"] = 0;
        return e;
    };
    MoneyJournal::Entry notAnObject = kept("T-BAD1", 1800);
    notAnObject.resume = Json::Value("x");
    MoneyJournal::Entry unknownPayType = kept("", 250);
    unknownPayType.state = MoneyJournal::State::InFlight;
    unknownPayType.resume["pay_type"] = 99;
    const MoneyJournal::Entry good = kept("", 1200);
    MoneyJournal journal;
    for (const MoneyJournal::Entry& e : {notAnObject, unknownPayType, good}) ASSERT_TRUE(journal.put(e));

    MainWidget window(login(std::nullopt), config);
    window.show();
    QMessageBox* told = boxSaying(QStringLiteral("T-BAD1"));
    ASSERT_NE(told, nullptr);
    for (const char* known : {"T-BAD1", "18.00元", "2.50zu"})
        EXPECT_TRUE(told->text().contains(QString::fromUtf8(known))) << known << "\n" << told->text().toStdString();
    told->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(pumpUntil([&] { return window.step2()->holds(good.id); }));
    EXPECT_TRUE(window.step2()->isVisible());
    EXPECT_TRUE(orderInDoubt(*window.step2()));
    // While it is locked, a handed document is refused with the reason rather than kept unseen.
    EXPECT_FALSE(window.handover_refusal(QStringLiteral("/tmp/a.pdf")).isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return journal.entriesOf(MoneyJournal::kQvrdriver, "7").entries.size() == 1; }));
    const auto left = journal.entriesOf(MoneyJournal::kQvrdriver, "7").entries;
    EXPECT_EQ(left[0].id, good.id);
}

// A balance order of user 7 the journal kept in that state.
MoneyJournal::Entry keptOrder(MoneyJournal::State state, int64_t amount)
{
    MoneyJournal::Entry e;
    e.id = MoneyJournal::newId();
    e.program = MoneyJournal::kQvrdriver;
    e.user = "7";
    e.state = state;
    e.amountFen = amount;
    e.resume["body"] = R"({"company_id":0,"print_file":[{"document_id":"d-1"}]})";
    e.resume["pay_type"] = 1;
    e.resume["company_id"] = 0;
    return e;
}

int visibleBoxes()
{
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) shown += qobject_cast<QMessageBox*>(w) && w->isVisible();
    return shown;
}

// A start with a notice and an order kept in doubt: the notice is read first, and only once it is
// closed does the order reopen with its own words; the two boxes never lie on top of each other.
TEST_F(Window, ANoticeIsReadBeforeTheKeptOrderReopensAndNeverUnderIt)
{
    Status::instance()->set_user("t-1", "7", "张三");
    MoneyJournal::Entry parked = keptOrder(MoneyJournal::State::Notice, 900);
    parked.what = "the user checks later whether the order in doubt exists";
    const MoneyJournal::Entry kept = keptOrder(MoneyJournal::State::Unknown, 1200);
    MoneyJournal journal;
    ASSERT_TRUE(journal.put(kept));
    ASSERT_TRUE(journal.put(parked));
    const auto doc = home / "doc3.pdf";
    TestHome::writeFile(doc, "%PDF-1.4 test\n");
    SingleInstance first;
    ASSERT_TRUE(first.claim());

    MainWidget window(login(std::nullopt), config);
    window.show();
    QMessageBox* notice = visibleBox();
    ASSERT_NE(notice, nullptr);
    std::vector<MoneyJournal::Entry> notices;
    for (const MoneyJournal::Entry& e : journal.entriesOf(MoneyJournal::kQvrdriver, "7").entries)
        if (e.id == parked.id) notices.push_back(e);
    EXPECT_EQ(notice->text().toStdString(), MoneyJournal::notice(notices));
    // A document handed over meanwhile waits: the order about to reopen may lock the page.
    first.queue_path(QString::fromStdString(doc.string()));
    pumpUntil([] { return false; }, 500);
    EXPECT_EQ(visibleBoxes(), 1);
    EXPECT_FALSE(window.step2()->holds(kept.id));
    EXPECT_TRUE(window.documents_wait());
    EXPECT_TRUE(window.step1()->m_file_list->get_uifiles().isEmpty());

    notice->button(QMessageBox::Ok)->click();
    QMessageBox* reopened = boxSaying(QStringLiteral("上次的订单请求没有得到确定的结果，订单可能已经生成"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_TRUE(window.step2()->holds(kept.id));
    EXPECT_TRUE(window.step2()->isVisible());
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(visibleBoxes(), 1);
    reopened->button(QMessageBox::Ok)->click();
    // Only now is the document refused, with the reason, over the locked order.
    EXPECT_NE(boxSaying(QStringLiteral("正在处理一笔订单，文件未添加：doc3.pdf\n请在此订单完成后再添加文件。")), nullptr);
    EXPECT_TRUE(window.step1()->m_file_list->get_uifiles().isEmpty());
}

// The file the first start was given, while an order kept in doubt reopens locked, is refused
// with the reason (to the start and over the window, once the order's notice was read) and never
// slips into the hidden step 1.
TEST_F(Window, TheFirstStartsFileWhileAKeptOrderIsLockedIsRefusedWithTheReason)
{
    Status::instance()->set_user("t-1", "7", "张三");
    const MoneyJournal::Entry e = keptOrder(MoneyJournal::State::Unknown, 1200);
    ASSERT_TRUE(MoneyJournal().put(e));
    const auto doc = home / "doc2.pdf";
    TestHome::writeFile(doc, "%PDF-1.4 test\n");

    SingleInstance first;
    ASSERT_TRUE(first.claim());
    QStringList refused;
    QObject::connect(&first, &SingleInstance::refused, [&refused](const QString& path, const QString&) { refused << path; });
    first.queue_path(QString::fromStdString(doc.string()));
    MainWidget window(login(std::nullopt), config);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return window.step2()->holds(e.id) && !refused.isEmpty(); }));
    // The order's own notice is read first: the refusal never covers it.
    QMessageBox* notice = boxSaying(QStringLiteral("可能已经生成"));
    ASSERT_NE(notice, nullptr);
    pumpUntil([] { return false; }, 500);
    EXPECT_EQ(visibleBoxes(), 1);
    notice->button(QMessageBox::Ok)->click();
    QMessageBox* told = boxSaying(QStringLiteral("正在处理一笔订单，文件未添加：doc2.pdf\n请在此订单完成后再添加文件。"));
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->windowTitle(), QStringLiteral("提示"));
    EXPECT_EQ(refused, QStringList{QString::fromStdString(doc.string())});
    EXPECT_TRUE(window.step1()->m_file_list->get_uifiles().isEmpty());
    EXPECT_TRUE(first.take_pending().isEmpty());
}

}  // namespace
