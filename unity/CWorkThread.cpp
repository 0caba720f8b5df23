#include "CWorkThread.h"

namespace {
// Taken during static initialisation, i.e. as the program starts.
const std::chrono::steady_clock::time_point g_processStart = std::chrono::steady_clock::now();
}  // namespace

int64_t processUptimeMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now() - g_processStart).count();
}
