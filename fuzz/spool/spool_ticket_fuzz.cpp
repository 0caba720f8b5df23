// A ticket read from any bytes never throws, and a ticket that was read reads back the same
// after it is written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/spool/SpoolFolder.h"

using platform::spool::SpoolFolder;
using platform::spool::SpoolJob;

namespace {

bool same(const SpoolJob& a, const SpoolJob& b)
{
    const auto& x = a.devMode;
    const auto& y = b.devMode;
    return a.id == b.id && a.printerName == b.printerName && a.document == b.document && a.status == b.status &&
           x.copies == y.copies && x.duplex == y.duplex && x.paperSize == y.paperSize && x.color == y.color &&
           x.collate == y.collate && a.writer.pid == b.writer.pid && a.writer.startTime == b.writer.startTime &&
           a.portFile == b.portFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto job = SpoolFolder::parseTicket(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!job) return 0;
    auto again = SpoolFolder::parseTicket(SpoolFolder::ticketText(*job));
    if (!again || !same(*job, *again)) __builtin_trap();
    return 0;
}
