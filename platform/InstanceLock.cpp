#include "InstanceLock.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "Folders.h"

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
    std::string runtime = runtimeDir();
    if (!runtime.empty()) return runtime;
    std::string fallback = "/tmp/vrk-" + std::to_string(::geteuid());
    return ensurePrivateDir(fallback) ? fallback : std::string();
}

bool InstanceLock::tryLock(const std::string& name)
{
    if (held()) return true;
    std::string dir = lockDir();
    if (dir.empty() || !isPlainName(name)) return false;
    return m_lock.tryLock(dir + "/" + name + ".lock");
}

}  // namespace platform
