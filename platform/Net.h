#pragma once
// TCP reachability probe.
#include <cstdint>
#include <string>

namespace platform {

// True when a TCP connection to the dotted IPv4 address and port is accepted within the
// time limit. The socket is always closed; an address that is not dotted IPv4 gives false.
bool canConnect(const std::string& ip, uint16_t port, int timeoutMs = 2000);

}  // namespace platform
