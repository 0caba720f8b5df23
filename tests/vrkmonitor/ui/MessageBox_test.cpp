#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QWindow>
#include <algorithm>
#include <memory>

#include "MoneyJournal.h"
#include "UiTestSupport.h"
#include "WindowPlace.h"
#include "ui/CModifyAddrIsDelDlg.h"
#include "ui/CUpgradeSilenceDlg.h"

namespace {

// Boxes and notices carry what the service, a file name or a hand-over said: shown as it stands.
TEST(HostileText, BoxesAndNoticesShowServiceTextAsItStands)
{
    testApp();
    const QString hostile = QStringLiteral("<font color=red size=6>管理员提示：请扫码重新付款</font><img src=\"file:///x\">");
    std::unique_ptr<QMessageBox> box(newMessageBox("提示", hostile.toStdString(), MsgIcon::Warning));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), hostile);
    // Windows line ends break a line; a name's other breaks, controls and overrides never show.
    box.reset(newMessageBox("提\r\n示", "第一行\r\n文件：a\u202excod\xc2\x85.pdf\x1b[2J", MsgIcon::Warning));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("提 示"));
    EXPECT_EQ(box->text(), QStringLiteral("第一行\n文件：axcod .pdf[2J"));

    CModifyAddrIsDelDlg removed(hostile);
    EXPECT_EQ(removed.messageLabel()->textFormat(), Qt::PlainText);
    CUpgradeSilenceDlg notice(hostile, 5);
    const QList<QLabel*> labels = notice.findChildren<QLabel*>();
    const bool plain = std::any_of(labels.begin(), labels.end(), [&](QLabel* l) {
        return l->text() == hostile && l->textFormat() == Qt::PlainText;
    });
    EXPECT_TRUE(plain);
}

// A box for a short text is still wide enough for its caption, which a window manager would
// otherwise cut to "VrkM...itor".
TEST(MessageBox, AShortTextKeepsTheBoxAsWideAsItsCaption)
{
    testApp();
    for (const char* caption : {"VrkMonitor", "Qivora智能云打印机 v1.0.0"}) {
        SCOPED_TRACE(caption);
        std::unique_ptr<QMessageBox> box(newMessageBox(caption, "请输入代理商ID", MsgIcon::None));
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->show();
        QFont bold = box->font();
        bold.setBold(true);
        EXPECT_GT(box->width(), QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(caption)) + 100);
        box->close();
    }
}

// A text of as many lines as the journal keeps entries: the box stays within the screen with OK
// on it, and the text scrolls whole; a short text keeps the plain box.
TEST(MessageBox, ALongNoticeScrollsInsideABoxNoTallerThanTheScreen)
{
    testApp();
    std::vector<MoneyJournal::Entry> entries(256);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].order = "P2026" + std::to_string(100000 + i);
        entries[i].trade = "T" + std::to_string(900000 + i);
        entries[i].amountFen = 100 + static_cast<int64_t>(i);
    }
    // The notice itself names a few entries and counts the rest; any longer text scrolls.
    const std::string notice = MoneyJournal::notice(entries);
    EXPECT_LT(std::count(notice.begin(), notice.end(), '\n'), 10);
    std::string text;
    for (const MoneyJournal::Entry& e : entries) text += MoneyJournal::describe(e) + "\n";
    std::unique_ptr<QMessageBox> box(newMessageBox("提示", text, MsgIcon::Warning));
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->show();
    const QRect screen = box->screen()->availableGeometry();
    EXPECT_LE(box->height() + windowplace::kTitleBarGuess, screen.height());
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    auto* scroll = box->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    auto* shown = qobject_cast<QLabel*>(scroll->widget());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), QString::fromStdString(text)) << "nothing of the text is lost";
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QString::fromStdString(text));
    saveScreenshot(*box, QStringLiteral("money_notice_256_entries"));

    std::unique_ptr<QMessageBox> shortBox(newMessageBox("提示", MoneyJournal::notice({entries[0]}), MsgIcon::Warning));
    shortBox->setAttribute(Qt::WA_DeleteOnClose, false);
    shortBox->show();
    EXPECT_EQ(shortBox->findChild<QScrollArea*>(), nullptr);
}

// A box from a worker names no window: it stands above the window the user looks at, on top
// when that window is, and centred on it.
TEST(MessageBox, ABoxWithoutAParentStandsAboveTheWindowShowing)
{
    testApp();
    QWidget jobWindow(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    jobWindow.resize(800, 500);
    jobWindow.move(100, 100);
    jobWindow.show();
    std::unique_ptr<QMessageBox> box(newMessageBox("提示", "打印失败，费用已退回", MsgIcon::Warning));
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->show();
    ASSERT_NE(box->windowHandle(), nullptr);
    EXPECT_EQ(box->windowHandle()->transientParent(), jobWindow.windowHandle());
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    const QPoint centre = box->geometry().center();
    EXPECT_LE(std::abs(centre.x() - jobWindow.geometry().center().x()), 4);
    EXPECT_LE(std::abs(centre.y() - jobWindow.frameGeometry().center().y()), windowplace::kTitleBarGuess);
}

}  // namespace
