// A service reply of any bytes goes through the parse and the checks every caller runs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "httpapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const Json::Value rsp = parseApiReply(reply, size % 2 == 0);
    CHECK_API_REPLY(rsp, true);
    CHECK_API_REPLY(rsp, false);
    return 0;
}
