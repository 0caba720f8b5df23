/*
 * Checks the bottom-right upgrade notice. placement maps a screen size and dialog size to a
 * top-left point. Each onTimer tick advances elapsedSeconds, and the notice closes as Accepted at
 * the given count, or on a mouse release inside it. A count of 0 leaves only the click.
 */
#include "ui/CUpgradeSilenceDlg.h"

#include <QLabel>
#include <QTimer>

#include "UiTestSupport.h"

namespace {

// Sends a lone left-button release straight to the widget at a widget-local point, with no press
// before it.
void releaseAt(QWidget& widget, const QPoint& pos)
{
    QMouseEvent release(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

}  // namespace

TEST(UpgradeNotice, SitsAtTheBottomRightOfTheScreen)
{
    // Worked numbers: 1920 - 267 = 1653 and 1080 - 114 = 966, so the expected point leaves 5
    // pixels to the right edge and 45 pixels to the bottom.
    EXPECT_EQ(CUpgradeSilenceDlg::placement(QSize(1920, 1080), QSize(267, 114)), QPoint(1648, 921));
}

TEST(UpgradeNotice, ClosesAtTheLastTickOrOnAClickOverIt)
{
    testApp();
    {
        CUpgradeSilenceDlg notice(QStringLiteral("Qivora智能打印驱动更新完成，已升级至V1.0.0。"), 5);
        notice.show();
        saveScreenshot(notice, QStringLiteral("upgrade_notice"));
        // The notice's own ticks take seconds; the same slot is driven faster.
        for (int i = 1; i < 5; ++i) QMetaObject::invokeMethod(&notice, "onTimer");
        EXPECT_TRUE(notice.isVisible());
        EXPECT_EQ(notice.elapsedSeconds(), 4);
        QMetaObject::invokeMethod(&notice, "onTimer");
        EXPECT_FALSE(notice.isVisible());
        EXPECT_EQ(notice.result(), QDialog::Accepted);
    }
    {
        CUpgradeSilenceDlg notice(QStringLiteral("done"), 1);
        notice.show();
        EXPECT_TRUE(pumpUntil([&] { return !notice.isVisible(); }));  // the first real tick
    }
    {
        CUpgradeSilenceDlg notice(QStringLiteral("done"), 0);  // no timer: stays until clicked
        notice.show();
        // x is ten pixels past the widget's width, so this release lies outside the notice and
        // must be ignored.
        releaseAt(notice, QPoint(notice.width() + 10, 5));  // released outside
        EXPECT_TRUE(notice.isVisible());
        releaseAt(notice, QPoint(10, 10));
        EXPECT_FALSE(notice.isVisible());
    }
}
