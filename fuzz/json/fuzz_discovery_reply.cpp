// A discovery reply of any bytes from any host of the scanned subnet.
#include <cstddef>
#include <cstdint>

#include "jobs/BoxProber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Json::Value reply = BoxProber::parseReply(reinterpret_cast<const char*>(data), size, "127.0.0.1");
    (void)reply.toStyledString();
    return 0;
}
