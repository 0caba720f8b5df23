// The windows of a mode the user starts come up in front of a window that stays on top, and take
// the keyboard (offscreen: the platform's active window; the stacking itself is walked under a
// window manager).
#include "shell/FrontWindows.h"

#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>

#include "../ui/UiTestSupport.h"

namespace {

bool onTop(const QWidget& w)
{
    return w.windowFlags().testFlag(Qt::WindowStaysOnTopHint) && w.windowHandle() &&
           w.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

}  // namespace

TEST(FrontWindows, EachWindowOfTheModeComesOnTopAndTakesTheKeyboard)
{
    QApplication& app = testApp();
    // Stands in for the print monitor's job window, on top and active.
    QDialog jobWindow(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    jobWindow.show();
    jobWindow.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &jobWindow; }));

    FrontWindows::install(app);
    QDialog settings;
    auto* field = new QLineEdit(&settings);
    settings.show();
    EXPECT_TRUE(onTop(settings)) << "its native window is mapped with the hint";
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &settings; }));
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_FALSE(settings.isHidden()) << "the hint did not re-create the window";

    // A box without an owner comes in front the same way; a menu is no window of its own.
    QMessageBox box(QMessageBox::Information, "信息", "当前已是最新版本。");
    box.show();
    EXPECT_TRUE(onTop(box));
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &box; }));
    QMenu menu;
    menu.addAction("x");
    menu.popup(QPoint(10, 10));
    EXPECT_FALSE(menu.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    menu.close();
    box.close();
}
