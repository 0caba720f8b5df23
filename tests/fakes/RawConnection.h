#pragma once
// One loopback connection that sends bytes as they stand and reads what comes back: for requests
// no HTTP library would send (a head that never ends, a body announced but held back) and for
// connections held open idle.
#include <string>

#include "platform/UniqueFd.h"

namespace fakes {

class RawConnection {
public:
    // Connects to 127.0.0.1:port; connected() tells whether it did.
    explicit RawConnection(int port);

    bool connected() const { return m_connected; }
    // Sends all of bytes; false when the server answered and closed before it took them all.
    bool send(const std::string& bytes);
    // Everything the server answers until it closes, within waitMs in all.
    std::string readAll(int waitMs = 10000);
    // Still connected: the server neither answered nor closed.
    bool waitingForAnswer() const;

private:
    platform::UniqueFd m_fd;
    bool m_connected = false;
};

}  // namespace fakes
