#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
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

InstanceLock::~InstanceLock()
{
    release();
}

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
    std::string path = dir + "/" + name + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void InstanceLock::release()
{
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

}  // namespace platform
