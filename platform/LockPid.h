#pragma once
// The process id kept in an instance lock file, so another start can end that instance by its
// id (never by process name) and only while it really holds the lock.
#include <string>

namespace platform {

// Replaces the content of the held lock file (fd) with this process's id.
bool writeLockPid(int fd);

enum class EndHolder {
    NotRunning,  // nobody holds the lock, or its id is gone or names this process
    Refused,     // the holder is another user's process or runs another program
    Signalled,   // the signal was delivered to the holder
};

// The id of the process that holds the lock at lockPath; -1 when nobody holds it or its file
// holds no id (yet).
long lockHolderPid(const std::string& lockPath);

// Sends sig to the process that holds the lock at lockPath, when it belongs to this user and
// runs the program at exePath. The process is pinned by a pidfd before it is checked, so a
// reused id never receives the signal.
EndHolder signalLockHolder(const std::string& lockPath, const std::string& exePath, int sig);

}  // namespace platform
