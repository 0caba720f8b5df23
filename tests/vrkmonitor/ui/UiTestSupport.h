#pragma once
// Shared by the window suites: one offscreen application per test program, event pumping, and
// screenshots written to $VRK_SCREENSHOT_DIR when it is set.
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QWidget>
#include <functional>

// The offscreen platform plugin never frees its screen (and the fonts hanging off it). Full
// allocation stacks let the suppression see that plugin under the font caches it feeds.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

inline QApplication& testApp()
{
    static int argc = 1;
    static char name[] = "vrk_ui_test";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// Processes events until the condition holds or the time is up; gives the condition's last value.
inline bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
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
