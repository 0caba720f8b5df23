// Files VrkMonitor reads back from an earlier run, as a start reads them; the first byte picks:
//  - even: the memory of production requests (ProduceReplays::load); what it remembers, a repeat
//    of, is never printed again, and a new text is always new.
//  - odd: a settings-like document from before the database: the JSON file and its backup (the
//    input cut at the first NUL), read when no database exists (LegacyJsonStore::loadLegacy),
//    read-only or moved into a new database (bit 1).
// The files live in the run's private folder and are removed after each input.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Files.h"
#include "RunFolder.h"
#include "core/LegacyJsonStore.h"
#include "jobs/ProduceReplays.h"

namespace {

const std::string& folder()
{
    static const std::string dir = fuzzsupport::runFolder("stored_files_fuzz");
    return dir;
}

void replays(const std::string& input)
{
    const std::string file = folder() + "/produce_replays";
    fuzzsupport::writeFile(file, input);
    // A fixed wall clock, so the same file gives the same rows whenever it is read.
    const auto wall = std::chrono::system_clock::time_point(std::chrono::seconds(1700000600));
    ProduceReplays memory([] { return std::chrono::steady_clock::time_point(std::chrono::hours(1)); },
                          [wall] { return wall; }, file);
    if (!memory.claim("a request no file names").first) std::abort();
}

void legacy(const std::string& input, bool readOnly)
{
    const size_t nul = input.find('\0');
    LegacyJsonStore store({"setting_data", "KEY_Setting_Data", "Setting", "Setting", false});
    store.setWorkPath(folder());
    fuzzsupport::writeFile(store.jsonPath(), input.substr(0, nul));
    if (nul != std::string::npos) fuzzsupport::writeFile(store.backupPath(), input.substr(nul + 1));
    Json::Value doc;
    if (!store.load(readOnly, doc)) std::abort();  // no database: nothing could be unreadable
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        replays(input);
    else
        legacy(input, data[0] & 2);
    fuzzsupport::emptyFolder(folder());
    return 0;
}
