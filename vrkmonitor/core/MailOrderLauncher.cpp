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
    platform::ProcessOptions options;
    options.timeoutMs = kWatchMs;
    options.onTimeout = platform::OnTimeout::LeaveRunning;
    options.environment[launcharg::kLoginEnv] =
        launcharg::loginText({user.strToken, user.strUserId, wideToUtf8(user.strUserName)});
    const platform::ProcessResult r = platform::runProcess(m_program, {std::string(launcharg::kPrefix)}, options);
    if (!r.started) {
        LOG_ERROR("Cannot start the mail-order program %s: %s", m_program.c_str(), std::strerror(r.startError));
        return r.startError == ENOENT ? Result::Missing : Result::StartFailed;
    }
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
    return "邮寄打印程序启动失败：" + m_program + "\n请稍后再试，或重新安装本软件。";
}
