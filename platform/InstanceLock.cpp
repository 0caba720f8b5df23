#include "InstanceLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "Folders.h"
#include "LockPid.h"

namespace platform {

namespace {

bool isPlainName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; });
}

}  // namespace

std::string InstanceLock::lockDir()
{
    // A runtime folder that is missing or not ours (a stale variable after su) would make
    // every start look like a second instance, so the private /tmp folder stands in.
    std::string runtime = runtimeDir();
    struct stat st {};
    if (!runtime.empty() && ::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        ::access(runtime.c_str(), W_OK | X_OK) == 0)
        return runtime;
    std::string fallback = "/tmp/vrk-" + std::to_string(::geteuid());
    return ensurePrivateDir(fallback) ? fallback : std::string();
}

bool InstanceLock::tryLock(const std::string& name)
{
    if (held()) return true;
    std::string dir = lockDir();
    if (dir.empty() || !isPlainName(name)) return false;
    if (!m_lock.tryLock(dir + "/" + name + ".lock")) return false;
    writeLockPid(m_lock.fd());  // lets a settings change end this instance in order
    return true;
}

}  // namespace platform
