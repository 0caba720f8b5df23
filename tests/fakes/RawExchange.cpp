#include "RawExchange.h"

#include "RawConnection.h"

namespace fakes {

std::string exchangeRaw(int port, const std::string& bytes, int waitMs)
{
    RawConnection connection(port);
    if (!connection.connected()) return {};
    connection.send(bytes);  // a server that answers early takes less than all of it
    return connection.readAll(waitMs);
}

}  // namespace fakes
