#include "ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <memory>

#include "UiTestSupport.h"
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

}  // namespace
