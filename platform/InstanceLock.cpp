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
    // A runtime folder that is missing, not ours or open to others (a stale variable after su)
    // would make every start look like a second instance, so a private folder stands in.
    std::string runtime = runtimeDir();
    struct stat st {};
    if (!runtime.empty() && ::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 022) == 0 && ::access(runtime.c_str(), W_OK | X_OK) == 0)
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Another user can take the name in the shared temporary folder first; then the cache folder
    // in the home, where no one else writes, holds the locks. Once it had to, it stays the folder,
    // so a later start meets the running one there even when the taken name is gone again.
    const std::string cache = cacheDir();
    const std::string alternative = cache.empty() ? std::string() : cache + "/vrk_run";
    std::string tmpWhy, cacheWhy;
    if (!alternative.empty() && ::lstat(alternative.c_str(), &st) == 0 && claimPrivateDir(alternative, &cacheWhy))
        return alternative;
    const std::string fallback = base + "/vrk-" + std::to_string(::geteuid());
    if (claimPrivateDir(fallback, &tmpWhy)) return fallback;
    if (!alternative.empty() && claimPrivateDir(alternative, &cacheWhy)) return alternative;
    if (why)
        *why = "no private folder for the instance lock: " + tmpWhy + "; " +
               (alternative.empty() ? "there is no cache folder (no HOME)" : cacheWhy);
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
    m_path = dir + "/" + name + ".lock";
    if (!m_lock.tryLock(m_path)) {
        if (m_lock.lastError() != EWOULDBLOCK)
            m_error = "cannot open the lock file " + m_path + ": " + std::strerror(m_lock.lastError());
        return false;
    }
    writeLockPid(m_lock.fd());  // lets a settings change end this instance in order
    return true;
}

long InstanceLock::holderPid() const
{
    return m_path.empty() ? -1 : lockHolderPid(m_path);
}

}  // namespace platform
