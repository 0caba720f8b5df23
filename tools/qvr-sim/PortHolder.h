#pragma once
// Which process listens on a TCP port, as far as this user can tell cheaply from /proc: the
// listening socket's inode from /proc/net/tcp(6), then the process that holds it among those whose
// file descriptors this user may read. For the words of a start that finds its port taken.
#include <string>
#include <sys/types.h>

struct PortHolder {
    pid_t pid = 0;      // 0 when nobody was found
    std::string name;   // the process's command name

    // The listener on address:port (IPv4 text) or on every address at that port.
    static PortHolder of(const std::string& address, int port);
    // "pid N (name)", or "" when nobody was found.
    std::string describe() const;
};
