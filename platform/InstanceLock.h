#pragma once
// One running instance per name: an flock on "<name>.lock" in the user's runtime folder
// ($XDG_RUNTIME_DIR when it is this user's, else a private vrk-<uid> in $TMPDIR or /tmp, checked
// to be ours and closed to others; when another user took that name, vrk_run in the cache
// folder). The kernel drops the lock when the process ends, however it ends.
#include <string>

#include "FileLock.h"

namespace platform {

class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object now holds the lock. False when another holder has it, or when
    // the name is not a plain file name ([A-Za-z0-9_.-]), no private folder can be had or the
    // lock file cannot be opened: error() tells these apart.
    bool tryLock(const std::string& name);
    bool held() const { return m_lock.held(); }
    void release() { m_lock.unlock(); }
    // Why the last tryLock failed; "" when it failed because another holder has the lock.
    const std::string& error() const { return m_error; }
    // The id of the process that holds the lock this object last tried; -1 when unknown.
    long holderPid() const;

    // The folder that holds the lock files; "" when none can be made private (why in *why).
    static std::string lockDir(std::string* why = nullptr);

private:
    FileLock m_lock;
    std::string m_error;
    std::string m_path;
};

}  // namespace platform
