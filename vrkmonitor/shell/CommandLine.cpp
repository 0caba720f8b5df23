#include "CommandLine.h"

#include "toolkit.h"

CommandLine splitCommandLine(const std::string& line)
{
    size_t quote = line.size() > 1 ? line.find('"', 1) : std::string::npos;
    if (quote == std::string::npos) return {trim(line), ""};
    std::string path = trim(line.substr(0, quote + 1));
    path = path.size() >= 2 ? path.substr(1, path.size() - 2) : std::string();
    return {path, trim(line.substr(quote + 1))};
}

std::string joinCommandLine(int argc, const char* const* argv)
{
    std::string line = "\"" + std::string(argc > 0 && argv[0] ? argv[0] : "") + "\"";
    for (int i = 1; i < argc; ++i) line.append(" ").append(argv[i]);
    return line;
}

namespace {

struct ModeEntry {
    AppMode mode;
    const char* params;
    const char* lockName;
};

constexpr ModeEntry kModes[] = {
    {AppMode::Setting, "setting", "VrkMonitor_Setting"},
    {AppMode::Upgrade, "upgrade", "VrkMonitor_upgrade"},
    {AppMode::Uninstall, "uninstall", "VrkMonitor_uninstall"},
    {AppMode::CloudPrint, "cloudprint", "VrkMonitor_cloudprint"},
};

}  // namespace

AppMode chooseMode(const std::string& params)
{
    for (const ModeEntry& entry : kModes)
        if (params == entry.params) return entry.mode;
    return AppMode::Normal;
}

const char* modeLockName(AppMode mode)
{
    for (const ModeEntry& entry : kModes)
        if (entry.mode == mode) return entry.lockName;
    return "VrkMonitor";
}
