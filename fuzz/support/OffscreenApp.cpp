#include "OffscreenApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>

#include "QuietQt.h"
#include "RunFolder.h"

// Fontconfig keeps what the application's first font lookup made until the process ends; this
// object comes into every program that makes the application.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace fuzzsupport {

const std::string& offscreenApp(const char* name)
{
    static const std::string* dir = [name] {
        quietQt();
        auto* d = new std::string(runFolder(name));
        setenv("HOME", d->c_str(), 1);
        setenv("XDG_CONFIG_HOME", (*d + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (*d + "/data").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static std::string program = name;
        static char* argv[] = {program.data(), nullptr};
        new QApplication(argc, argv);
        return d;
    }();
    return *dir;
}

void spinUntil(const std::function<bool()>& done, int limitMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() > limitMs) loop.quit();
    });
    check.start(1);
    loop.exec();
}

}  // namespace fuzzsupport
