#pragma once
// One running instance per name: an flock on "<name>.lock" in the user's runtime folder
// ($XDG_RUNTIME_DIR when usable, else a private /tmp/vrk-<uid>). The kernel drops the lock
// when the process ends, however it ends.
#include <string>

#include "FileLock.h"

namespace platform {

class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object now holds the lock. False when another holder has it, or when
    // the name is not a plain file name ([A-Za-z0-9_.-]) or no private folder can be had.
    bool tryLock(const std::string& name);
    bool held() const { return m_lock.held(); }
    void release() { m_lock.unlock(); }

    // The folder that holds the lock files; "" when none can be made private.
    static std::string lockDir();

private:
    FileLock m_lock;
};

}  // namespace platform
