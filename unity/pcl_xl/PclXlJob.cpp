/*
 * Runs a file walk with the statistics output discarded and hands a successful summary to the
 * caller's holder.
 */
#include "PclXlJob.h"

#include <new>

#include "PclXlDisassembler.h"

bool parsePclXlFile(const std::string& path, std::unique_ptr<PclXlJobSummary>& holder)
{
    if (path.empty()) return false;
    try {
        // The statistics lines are not wanted here: the sink drops them.
        PclXlOutputSink sink([](PclXlOutputSink&, const char*, size_t) {});
        PclXlJobSummary summary;
        disassemblePclXl(sink, path, {"."}, summary);
        if (sink.errorCount != 0) return false;
        sink.flush();
        // An existing summary is overwritten in place rather than replaced, so pointers to it stay
        // valid.
        if (!holder) holder = std::make_unique<PclXlJobSummary>();
        *holder = std::move(summary);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
