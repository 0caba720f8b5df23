/*
 * Starts the mail-order program with the current login and sorts the outcome for the user. The
 * login goes into an environment variable, with only a fixed prefix as argument; the child is
 * watched for kWatchMs, and one still running then counts as started and is left alone.
 */
#include "MailOrderLauncher.h"

#include <cerrno>
#include <cstring>

#include "LaunchArgument.h"
#include "log.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "toolkit.h"

MailOrderLauncher::MailOrderLauncher() : MailOrderLauncher(platform::programDir() + "/qvrdriver_qt") {}

MailOrderLauncher::MailOrderLauncher(std::string program) : m_program(std::move(program)) {}

MailOrderLauncher::Result MailOrderLauncher::launch(const UserInfo& user) const
{
    const launcharg::Login login{user.strToken, user.strUserId, wideToUtf8(user.strUserName)};
    // A login that cannot be handed over stops the launch before any process is created.
    if (const std::string problem = launcharg::handOverProblem(login); !problem.empty()) {
        LOG_ERROR("The mail-order program is not started: the login cannot be handed over, %s.", problem.c_str());
        return Result::BadLogin;
    }
    platform::ProcessOptions options;
    options.timeoutMs = kWatchMs;
    options.onTimeout = platform::OnTimeout::LeaveRunning;
    options.environment[launcharg::kLoginEnv] = launcharg::loginText(login);
    const platform::ProcessResult r = platform::runProcess(m_program, {std::string(launcharg::kPrefix)}, options);
    if (!r.started) {
        LOG_ERROR("Cannot start the mail-order program %s: %s", m_program.c_str(), std::strerror(r.startError));
        // ENOENT means the program file is absent, which failureText turns into a reinstall
        // message.
        return r.startError == ENOENT ? Result::Missing : Result::StartFailed;
    }
    // A clean exit with code 0 inside the window also counts as started; any other exit or a
    // signal is a failure.
    if (r.timedOut || (r.exited && r.exitCode == 0)) {
        LOG_INFO("Mail-order program started, pid %d.", r.pid);
        return Result::Started;
    }
    LOG_ERROR("The mail-order program %s ended at once (exit code %d, signal %d).", m_program.c_str(), r.exitCode,
              r.signal);
    return Result::StartFailed;
}

std::string MailOrderLauncher::failureText(Result result) const
{
    if (result == Result::Missing) return "找不到邮寄打印程序：" + m_program + "\n请重新安装本软件后再试。";
    if (result == Result::BadLogin)
        return "当前登录信息过长或含有无法传递的字符，邮寄打印程序未启动：" + m_program + "\n请退出登录后重新登录再试。";
    return "邮寄打印程序启动失败：" + m_program + "\n请稍后再试，或重新安装本软件。";
}
