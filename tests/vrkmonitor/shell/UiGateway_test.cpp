/*
 * Tests QtUiGateway, which hands tasks and message boxes from worker threads to the GUI thread.
 * One global environment creates an offscreen QApplication before the first test and destroys it
 * in TearDown. Tests then drive the GUI event loop themselves: runUntil spins exec until a
 * worker's future is ready, and quitWhenModal closes the gateway once a modal window shows.
 * Workers run on std::async or std::thread and may block inside gateway calls, so a test whose
 * worker blocks must keep the GUI thread processing events or must close the gateway, or the
 * worker's future never completes.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <future>
#include <thread>

#include "shell/QtUiGateway.h"

namespace {

// The offscreen platform plugin never frees its screen and the fonts hanging off it.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads this as its built-in suppression list; the entry matches any leak whose
    // stack passes through the offscreen plugin library.
    return "leak:libqoffscreen.so\n";
}
// Makes AddressSanitizer record allocation stacks with the full unwinder rather than frame
// pointers, so the suppression above can match frames inside the plugin.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

// One application for the program, ended before the leak check runs.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // argc and argv are static because QApplication keeps referring to them for its whole
        // life, which lasts well past this call.
        static int argc = 1;
        static char name[] = "UiGateway_test";
        static char* argv[] = {name, nullptr};
        // Set before QApplication is built, since the platform plugin is chosen during
        // construction; no display is then needed.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(argc, argv);
        // Without this, closing the last visible message box would quit the application and end a
        // test's exec early.
        QApplication::setQuitOnLastWindowClosed(false);  // as the application runs
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

// The namespace-scope initializer registers the environment before main runs the tests; gtest
// takes ownership, and the pointer is never read.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class UiGatewayTest : public ::testing::Test {
protected:
    // Runs the GUI thread's event loop until the future is ready.
    template <class T>
    T runUntil(std::future<T>& done)
    {
        // The timer lives on this frame and belongs to the GUI thread, so it fires only while exec
        // below is running.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // A zero wait only checks readiness; exit(0) makes exec return, after which get no
            // longer blocks.
            if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) QCoreApplication::exit(0);
        });
        poll.start(5);
        // Returns only through the poll's exit call; if the future never becomes ready, this never
        // returns.
        QApplication::exec();
        // get rethrows any exception the worker threw, and each future can be read only once.
        return done.get();
    }

    // Calls quit once a modal window is up, as the application does on SIGTERM.
    void quitWhenModal(QtUiGateway& gateway)
    {
        // Heap-allocated and parented to the application so it outlives this method and keeps
        // firing during the test's own exec; deleteLater frees it after it has acted once.
        auto* poll = new QTimer(QCoreApplication::instance());
        QObject::connect(poll, &QTimer::timeout, [poll, &gateway] {
            // Nothing happens until some modal widget is showing, so close is exercised while the
            // worker is waiting on a box.
            if (!QApplication::activeModalWidget()) return;
            poll->stop();
            poll->deleteLater();
            // The gateway is closed first, and only then is the test's exec ended.
            gateway.close();
            QCoreApplication::exit(0);
        });
        poll->start(5);
    }
};

// 20 + 1 = 21 only if call ran its task on the GUI thread, and doubling to 42 needs invoke to
// return true with its task run. Any other path gives 21, 0, -1 or -2.
TEST_F(UiGatewayTest, WorkerGetsTheResultComputedOnTheGuiThread)
{
    QtUiGateway gateway;
    std::thread::id gui = std::this_thread::get_id();
    auto done = std::async(std::launch::async, [&] {
        int local = 20;
        // local is captured by reference, which holds only because call blocks the worker until
        // the GUI thread has run the task.
        auto result = gateway.call([&] { return std::this_thread::get_id() == gui ? local + 1 : -1; });
        bool ran = false;
        bool ok = gateway.invoke([&] { ran = true; });
        return result.value_or(0) * (ok && ran ? 2 : 1);
    });
    EXPECT_EQ(runUntil(done), 42);
    // Called on the GUI thread itself the task runs at once.
    EXPECT_EQ(gateway.call([] { return 5; }).value_or(0), 5);
}

TEST_F(UiGatewayTest, QuittingReleasesAWorkerWaitingOnAMessageBox)
{
    QtUiGateway gateway;
    quitWhenModal(gateway);
    auto done = std::async(std::launch::async, [&] {
        MsgResult first = gateway.showMessage("错误", "line one\r\nline two", MsgButtons::YesNo, MsgIcon::Question);
        MsgResult later = gateway.showMessage("t", "after closing", MsgButtons::Ok);
        return std::make_pair(first, later);
    });
    // Unlike runUntil, this exec ends only through quitWhenModal, so a gateway that never showed a
    // modal window would hang here.
    QApplication::exec();
    auto [first, later] = done.get();
    EXPECT_EQ(first, MsgResult::Closed);
    EXPECT_EQ(later, MsgResult::Closed);
    // After close, call returns no value even on the GUI thread, where an open gateway runs the
    // task at once.
    EXPECT_FALSE(gateway.call([] { return 1; }).has_value());
}

TEST_F(UiGatewayTest, CloseReleasesWorkersWhoseTaskNeverRan)
{
    QtUiGateway gateway;
    std::atomic<bool> ran{false};
    // The GUI thread runs no event loop here, so the queued task cannot start.
    auto done = std::async(std::launch::async, [&] { return gateway.invoke([&] { ran = true; }); });
    // The 100 ms timeout shows the worker is blocked in invoke, waiting on a task the idle GUI
    // thread has not run.
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // close is called from a separate thread, so closing from off the GUI thread is covered;
    // joining before get fixes the order.
    std::thread closer([&] { gateway.close(); });
    closer.join();
    // invoke returns false for a task that close dropped before it ran.
    EXPECT_FALSE(done.get());
    QCoreApplication::processEvents();  // the queued call is dropped, not run
    EXPECT_FALSE(ran);
}

TEST_F(UiGatewayTest, MessageBoxesAnswerWithTheClickedButton)
{
    QtUiGateway gateway;
    // The answers are used in order: No for the first YesNo box and Ok for the second. A box
    // lacking the expected button is left alone until a later tick.
    const QMessageBox::StandardButton clicks[] = {QMessageBox::No, QMessageBox::Ok};
    int next = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // next >= 2 stops any further clicks once both answers are given.
        if (!box || next >= 2 || !box->button(clicks[next])) return;
        box->button(clicks[next++])->click();
    });
    poll.start(5);
    auto done = std::async(std::launch::async, [&] {
        MsgResult first = gateway.showMessage("提示", "是否继续？", MsgButtons::YesNo, MsgIcon::Question);
        MsgResult second = gateway.showMessage("错误", "打印失败", MsgButtons::Ok, MsgIcon::Error);
        return std::make_pair(first, second);
    });
    auto [first, second] = runUntil(done);
    EXPECT_EQ(first, MsgResult::No);
    EXPECT_EQ(second, MsgResult::Ok);
}

TEST_F(UiGatewayTest, APostedMessageNeverHoldsTheWorkerAndIsDroppedOnceClosed)
{
    QtUiGateway gateway;
    // The worker goes on at once, though the GUI thread has not even run the box yet.
    std::thread worker([&] { gateway.postMessage("Qivora - 错误", "打印文件解析失败", MsgIcon::Error); });
    // Joining before any event is processed shows that postMessage returned without waiting on the
    // GUI thread.
    worker.join();
    QCoreApplication::processEvents();
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QString::fromUtf8("打印文件解析失败"));
    EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
    box->button(QMessageBox::Ok)->click();
    QCoreApplication::processEvents();
    // Flushes deferred deletions so the clicked box is gone before activeModalWidget is checked
    // again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(QApplication::activeModalWidget());

    // This message is queued while the gateway is open, but close runs before the next
    // processEvents and drops it; the post made after close shows nothing either.
    gateway.postMessage("t", "queued before closing", MsgIcon::None);
    gateway.close();
    gateway.postMessage("t", "after closing", MsgIcon::None);
    QCoreApplication::processEvents();
    EXPECT_FALSE(QApplication::activeModalWidget());
}

}  // namespace
