// A discovery reply of any bytes from any host of the scanned subnet, and the device record the
// scan makes of it: a record names a box of this environment, and its address stays inside the
// scanned subnet whatever the box says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "jobs/BoxProber.h"
#include "jobs/CScanDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Ipv4Subnet subnet = *Ipv4Subnet::parseCidr("127.0.0.0/28");
    const Json::Value reply = BoxProber::parseReply(reinterpret_cast<const char*>(data), size, "127.0.0.5");
    (void)reply.toStyledString();
    for (const char* word : {"正式", "测试"}) {
        const std::optional<PrinterInfo> record = CScanDevice::recordOf(0x7f000005, reply, subnet, word);
        if (record && (record->strCode.empty() || !record->isLan || !subnet.contains(record->strIP))) std::abort();
    }
    return 0;
}
