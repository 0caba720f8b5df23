#pragma once
// A listening TCP socket on one loopback address, shared by the raw fakes.
#include <string>

namespace fakes {

// Binds address:port (0 picks a free port) and listens; the socket, or -1. boundPort receives
// the port actually bound.
int listenOn(const std::string& address, int port, int& boundPort, int backlog = 64);

}  // namespace fakes
