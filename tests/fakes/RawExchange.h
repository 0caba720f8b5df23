#pragma once
// A client that sends bytes as they stand to a loopback server and reads what comes back: for
// requests no HTTP library would send (a head that never ends, a body announced but held back).
#include <string>

namespace fakes {

// Connects to 127.0.0.1:port, sends bytes (a server that answers and closes early ends the send
// without a failure) and returns everything it answers until it closes, within waitMs.
std::string exchangeRaw(int port, const std::string& bytes, int waitMs = 10000);

}  // namespace fakes
