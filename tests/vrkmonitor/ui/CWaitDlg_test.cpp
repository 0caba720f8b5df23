#include "ui/CWaitDlg.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <thread>

#include "UiTestSupport.h"
#include "core/WaitController.h"

namespace {

class WaitWindow : public ::testing::Test {
protected:
    void SetUp() override { testApp(); }

    static CWaitDlg* findWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CWaitDlg*>(w); dlg && dlg->isVisible()) return dlg;
        return nullptr;
    }
};

TEST_F(WaitWindow, ClosesWithinASecondOfACloseFromAWorker)
{
    WaitController wait(&CWaitDlg::showFor);
    std::thread([&] { wait.open("正在生成订单，请稍等"); }).join();
    ASSERT_TRUE(pumpUntil([] { return findWindow() != nullptr; }));
    CWaitDlg* dlg = findWindow();
    EXPECT_EQ(dlg->messageText(), QStringLiteral("正在生成订单，请稍等"));
    EXPECT_TRUE(dlg->windowTitle().startsWith(QStringLiteral("Qivora智能云打印机 v")));
    ASSERT_TRUE(pumpUntil([&] { return dlg->messageText().endsWith(QStringLiteral(". ")); }));
    saveScreenshot(*dlg, QStringLiteral("wait_dialog"));

    QPointer<CWaitDlg> guard(dlg);
    std::thread([&] { wait.close(); }).join();
    ASSERT_TRUE(pumpUntil([&] { return !wait.isOpen(); }));  // the next tick
    EXPECT_TRUE(pumpUntil([&] { return guard.isNull(); }));
}

TEST_F(WaitWindow, TheUsersCloseBoxEndsItToo)
{
    WaitController wait(&CWaitDlg::showFor);
    wait.open("请稍等");
    ASSERT_TRUE(pumpUntil([] { return findWindow() != nullptr; }));
    findWindow()->close();
    EXPECT_FALSE(wait.isOpen());  // at once, not only when the window object is deleted
    EXPECT_TRUE(pumpUntil([&] { return !wait.isOpen(); }));

    wait.open("下一个");  // a new caller right away gets a window of its own
    EXPECT_TRUE(pumpUntil([] { return findWindow() != nullptr; }));
    wait.close();
    EXPECT_TRUE(pumpUntil([&] { return !wait.isOpen(); }));
}

TEST_F(WaitWindow, AWaitOverBeforeTheWindowWouldShowShowsNothing)
{
    // A caught job opens and closes the wait within a few milliseconds.
    WaitController wait(&CWaitDlg::showFor);
    bool everShown = false;
    std::thread([&] {
        wait.open("请稍等，正在处理");
        wait.close();
    }).join();
    pumpUntil([&] { return (everShown = everShown || findWindow() != nullptr), false; }, 1500);
    EXPECT_FALSE(everShown);
    EXPECT_FALSE(wait.isOpen());
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<CWaitDlg*>(w), nullptr);  // gone too

    wait.open("请稍等");  // a longer wait still gets its window, with its text from the start
    ASSERT_TRUE(pumpUntil([] { return findWindow() != nullptr; }));
    EXPECT_EQ(findWindow()->messageText(), QStringLiteral("请稍等"));
    wait.close();
    EXPECT_TRUE(pumpUntil([&] { return !wait.isOpen(); }));
}

}  // namespace
