#pragma once
// A listening TCP socket on one loopback address, shared by the raw fakes.
#include <string>
#include <vector>

namespace fakes {

// Binds address:port (0 picks a free port) and listens; the socket, or -1. boundPort receives
// the port actually bound.
int listenOn(const std::string& address, int port, int& boundPort, int backlog = 64);

// n ports free on address now, for a program started later to bind. They lie below the kernel's
// ephemeral range, so no bind(0) or connect() of another test can take one in the meantime (or
// while the program restarts on them).
std::vector<int> freePorts(const std::string& address, size_t n);

}  // namespace fakes
