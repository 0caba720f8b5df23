#include "InstanceLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

std::string InstanceLock::lockDir(std::string* why)
{
    // A runtime folder that is missing or not ours (a stale variable after su) would make
    // every start look like a second instance, so the private temporary folder stands in.
    std::string runtime = runtimeDir();
    struct stat st {};
    if (!runtime.empty() && ::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        ::access(runtime.c_str(), W_OK | X_OK) == 0)
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string fallback = base + "/vrk-" + std::to_string(::geteuid());
    if (ensurePrivateDir(fallback)) return fallback;
    if (why) *why = "the lock folder " + fallback + " is not a private folder of this user";
    return {};
}

bool InstanceLock::tryLock(const std::string& name)
{
    if (held()) return true;
    m_error.clear();
    if (!isPlainName(name)) {
        m_error = "\"" + name + "\" is not a plain lock name";
        return false;
    }
    std::string dir = lockDir(&m_error);
    if (dir.empty()) return false;
    std::string path = dir + "/" + name + ".lock";
    if (!m_lock.tryLock(path)) {
        if (m_lock.lastError() != EWOULDBLOCK)
            m_error = "cannot open the lock file " + path + ": " + std::strerror(m_lock.lastError());
        return false;
    }
    writeLockPid(m_lock.fd());  // lets a settings change end this instance in order
    return true;
}

}  // namespace platform
