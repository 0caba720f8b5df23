#include "ProgramEntry.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "LaunchArgument.h"
#include "LogHandler.h"
#include "MainWidget.h"
#include "QtLogSink.h"
#include "QtTranslations.h"
#include "QvrUIFileList.h"
#include "SignalWatcher.h"
#include "SingleInstance.h"
#include "Status.h"
#include "WindowPlace.h"
#include "platform/Folders.h"

namespace {

// The login VrkMonitor put in the environment, taken out of it so no child ever sees it; its
// bytes are wiped in place too, so /proc/PID/environ no longer shows the token.
std::optional<std::string> takeEnvironmentLogin()
{
    char* value = std::getenv(launcharg::kLoginEnv);
    if (!value) return std::nullopt;
    std::string login = value;
    std::memset(value, 0, login.size());
    ::unsetenv(launcharg::kLoginEnv);
    return login;
}

// A path as the later start saw it, made absolute against its own working folder.
QString documentPath(const std::string& argument)
{
    if (argument.empty()) return {};
    return QFileInfo(QString::fromUtf8(argument.c_str())).absoluteFilePath();
}

int handToRunningInstance(SingleInstance& instance, const QString& path)
{
    const std::optional<SingleInstance::HandOver> answer = instance.hand_over(path);
    if (!answer) {
        std::fprintf(stderr, "qvrdriver_qt is already running but did not answer%s.\n",
                     path.isEmpty() ? "" : "; the document was not handed over");
        return -1;
    }
    const QByteArray name =
        (answer->account.isEmpty() ? QStringLiteral("(not logged in yet)") : answer->account).toUtf8();
    if (!answer->refused.isEmpty()) {
        std::fprintf(stderr, "qvrdriver_qt is already running for %s; it refused the document: %s\n",
                     name.constData(), answer->refused.toUtf8().constData());
        return kRefusedExit;
    }
    std::fprintf(stdout, "qvrdriver_qt is already running for %s; %s\n", name.constData(),
                 path.isEmpty() ? "its window was raised." : "the document was handed to it.");
    std::fflush(stdout);
    return 0;
}

// Why the document this start was given was not added, on stderr; nothing when it was.
void tellOwnRefusal(const QString& reason)
{
    if (reason.isEmpty()) return;
    std::fprintf(stderr, "qvrdriver_qt: the document was not added: %s\n", reason.toUtf8().constData());
    std::fflush(stderr);
}

void applyLogin(const launcharg::Launch& launch)
{
    Status* status = Status::instance();
    if (launch.login) {
        status->set_user(QString::fromStdString(launch.login->token), QString::fromStdString(launch.login->userId),
                         QString::fromStdString(launch.login->userName));
        qInfo("started with the login of user %s", launch.login->userId.c_str());
    }
    if (launch.loginArgument) status->drag_enabled = false;
}

// Building the window takes a moment (seconds on a slow machine): a line says so at once. Only
// with a known login: otherwise the login window is the first thing shown.
std::unique_ptr<QLabel> showOpening()
{
    auto line = std::make_unique<QLabel>(QStringLiteral("正在打开窗口，请稍候…"));
    line->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    line->setAlignment(Qt::AlignCenter);
    line->setStyleSheet(QStringLiteral("QLabel{ background:white; color:rgb(80,80,80); border:1px solid rgb(200,200,200); "
                                       "padding:18px 32px; }"));
    windowplace::placeWhole(*line);
    line->show();
    QCoreApplication::processEvents();
    return line;
}

const char* const kUsage =
    "Usage: qvrdriver_qt [token=TOKEN;UID;NAME | FILE]\n"
    "  token=TOKEN;UID;NAME  start logged in as that user (\"token=\" alone: the login is in QVRDRIVER_LOGIN)\n"
    "  FILE                  a document to order; a running qvrdriver_qt of this user takes it\n"
    "  --help                print this text and exit\n";

// Options are looked at before anything is built: --help prints the usage, any other "--" word
// is refused with it (a file of that name is given as ./--name). nullopt: the program starts.
std::optional<int> answerOptions(int argc, char** argv)
{
    if (argc < 2 || std::strncmp(argv[1], "--", 2) != 0) return std::nullopt;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::fprintf(stderr, "qvrdriver_qt: unknown option %s\n%s", argv[1], kUsage);
    return 2;
}

}  // namespace

int driverMain(int argc, char** argv)
{
    if (const std::optional<int> answered = answerOptions(argc, argv)) return *answered;
    const std::optional<std::string> envLogin = takeEnvironmentLogin();
    // Plain widgets: the GL driver stack would be loaded when the first window maps, most of a
    // second before anything shows. A user's own choice stays.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    const launcharg::Launch launch =
        launcharg::parseLaunch(argc > 1 ? argv[1] : "", envLogin ? envLogin->c_str() : nullptr);
    const QString path = documentPath(launch.documentPath);

    SingleInstance instance;
    if (!instance.claim()) {
        const QString error = instance.claim_error();
        if (error.isEmpty()) return handToRunningInstance(instance, path);
        std::fprintf(stderr, "qvrdriver_qt cannot start: %s\n", error.toUtf8().constData());
        return 1;
    }
    instance.set_check(&QvrUIFileList::refusal);

    LogHandler::install(QString::fromStdString(platform::dataDir() + "/log"));
    routeUnityLogToQt();
    qInfo("Start Program. qvrdriver_qt");
    installQtTranslations(app);
    applyLogin(launch);
    // The first start's document is checked as a handed one is: its user hears here why it was
    // not added, and the window names it too (the list tells every refused path it takes).
    if (!path.isEmpty()) {
        tellOwnRefusal(QvrUIFileList::refusal(path));
        instance.queue_path(path);
    }
    QObject::connect(&instance, &SingleInstance::refused, [path](const QString& refused, const QString& reason) {
        if (refused == path) tellOwnRefusal(reason);
    });

    // A signal ends the program in order: before the window exists (the login) it simply quits.
    SignalWatcher watcher({SIGTERM, SIGINT, SIGHUP});
    MainWidget* running = nullptr;
    QObject::connect(&watcher, &SignalWatcher::received, &app, [&running](int signal_number) {
        if (running) {
            running->end_program(signal_number);
            return;
        }
        qWarning("signal %d before the window showed: the program ends", signal_number);
        QCoreApplication::quit();
    });

    std::unique_ptr<QLabel> opening = Status::instance()->get_token().isEmpty() ? nullptr : showOpening();
    MainWidget window;
    instance.set_account([] { return Status::instance()->get_user_name(); });
    QObject::connect(&instance, &SingleInstance::raise_requested, &window, &MainWidget::raise_window);
    if (!window.m_login_ok) {
        qInfo("no user logged in; Stop Program.");
        return 0;
    }
    running = &window;
    // Placed by the program, so the windows it opens over itself are centred on where it is.
    windowplace::placeWhole(window);
    window.show();
    opening.reset();
    const int code = app.exec();
    qInfo("Stop Program. qvrdriver_qt");
    return code;
}
