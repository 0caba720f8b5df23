// Walks any bytes as a job file. The first byte picks a small read buffer; the
// result must equal that of a walk with a large buffer, so the buffer's edges
// can never change what the walk sees.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "PclXlDisassembler.h"
#include "PclXlMemorySource.h"

namespace {

struct Result {
    uint16_t errorCode, errorCount;
    PclXlJobSummary summary;
    std::string stats;
    bool operator==(const Result&) const = default;
};

Result walk(std::span<const uint8_t> bytes, size_t bufferSize)
{
    std::string stats;
    PclXlOutputSink sink([&](PclXlOutputSink& s, const char* data, size_t length) {
        stats.append(data, length);
        s.length = 0;
    });
    PclXlMemorySource source(bytes);
    PclXlJobSummary summary;
    disassemblePclXl(sink, source, "fuzz", summary, bufferSize);
    return {sink.errorCode, sink.errorCount, std::move(summary), std::move(stats)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    size_t small = 1 + data[0] % 17;
    std::span<const uint8_t> bytes(data + 1, size - 1);
    if (!(walk(bytes, small) == walk(bytes, 1 << 16))) std::abort();
    return 0;
}
