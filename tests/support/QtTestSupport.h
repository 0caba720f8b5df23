#pragma once
// Shared by the Qt window suites: one offscreen application per test program, event pumping,
// clicks, and screenshots written to $VRK_SCREENSHOT_DIR when it is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

// The offscreen platform plugin never frees a few bytes of its own.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

// The application is deleted when the test program ends its run, before static objects go, so
// Qt's per-thread caches are freed while Qt is still whole.
class QtAppEnvironment : public ::testing::Environment {
public:
    QApplication& app()
    {
        if (!m_app) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            m_app = std::make_unique<QApplication>(m_argc, m_argv);
        }
        return *m_app;
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[12] = "vrk_ui_test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

inline QApplication& testApp()
{
    static QtAppEnvironment* env =
        static_cast<QtAppEnvironment*>(::testing::AddGlobalTestEnvironment(new QtAppEnvironment));
    return env->app();
}

// A wait for something that is bound to happen ends at this cap only when it never does: a loaded
// machine may take many times longer than an idle one.
constexpr int kWaitCapMs = 60 * 1000;

// Processes events until the condition holds or the time is up; gives the condition's last value.
// Waits for something to happen leave the time at the cap; a shorter time only lets events run.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = kWaitCapMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline void saveScreenshot(QWidget& widget, const QString& name)
{
    const QByteArray dir = qgetenv("VRK_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    widget.grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png")));
}

// Runs f once the condition holds, while a modal loop (exec) is running.
inline void when(std::function<bool()> ready, std::function<void()> f)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, ready = std::move(ready), f = std::move(f)] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        f();
    });
    timer->start(20);
}

// The modal window of that type on top, or nullptr.
template <class W>
W* modalWindow()
{
    return qobject_cast<W*>(QApplication::activeModalWidget());
}

// The visible top-level window of that type, or a visible one inside a visible window; nullptr
// when there is none.
template <class W>
W* visibleWidget()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
        if (!w->isVisible()) continue;
        for (W* child : w->findChildren<W*>())
            if (child->isVisible()) return child;
    }
    return nullptr;
}

// A left click in the middle of the widget, as the user makes it.
inline void clickWidget(QWidget* widget)
{
    const QPointF centre = QRectF(widget->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}
