/*
 * Builds the path of the normal-mode lock file in the instance-lock folder and asks
 * signalLockHolder to send SIGTERM to its holder, passing this process's own executable path
 * along. The function returns true only when a signal went out. A missing lock folder, an
 * unreadable /proc/self/exe, a refused holder or no running holder all give false.
 */
#include "InstanceEnder.h"

#include <signal.h>

#include <filesystem>
#include <system_error>

#include "CommandLine.h"
#include "log.h"
#include "platform/InstanceLock.h"
#include "platform/LockPid.h"

bool endNormalInstance()
{
    const std::string dir = platform::InstanceLock::lockDir();
    if (dir.empty()) return false;
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return false;
    const std::string lock = dir + "/" + modeLockName(AppMode::Normal) + ".lock";
    switch (platform::signalLockHolder(lock, self, SIGTERM)) {
        case platform::EndHolder::Signalled:
            LOG_INFO("Asked the running instance to stop.");
            return true;
        case platform::EndHolder::Refused:
            LOG_WARNING("The instance lock is held by another program; it is left alone.");
            return false;
        case platform::EndHolder::NotRunning:
            break;
    }
    return false;
}
