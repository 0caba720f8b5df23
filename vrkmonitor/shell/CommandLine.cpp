/*
 * Turns the process arguments into the text that chooses a mode, and maps each mode to its lock
 * name and command word. joinCommandLine and splitCommandLine turn argv into a quoted path plus
 * parameter text. modeParameters drops Qt's display options before that split, and chooseMode and
 * checkArguments read what is left. The kModes table is the one list that chooseMode, modeLockName
 * and modeWord search. Normal has no row in it, so each lookup ends in its fallback for that mode.
 */
#include "CommandLine.h"

#include <cstring>
#include <vector>

#include "toolkit.h"

CommandLine splitCommandLine(const std::string& line)
{
    // The search starts at index 1 to skip an opening quote: in "\"/bin/vrk\" setting" it finds
    // the closing quote at index 9.
    size_t quote = line.size() > 1 ? line.find('"', 1) : std::string::npos;
    if (quote == std::string::npos) return {trim(line), ""};
    std::string path = trim(line.substr(0, quote + 1));
    // Drops the two quotes, so "\"/bin/vrk\"" becomes "/bin/vrk"; a path shorter than two
    // characters becomes empty.
    path = path.size() >= 2 ? path.substr(1, path.size() - 2) : std::string();
    return {path, trim(line.substr(quote + 1))};
}

std::string joinCommandLine(int argc, const char* const* argv)
{
    // A missing or null argv[0] gives "\"\"", which splitCommandLine strips back to an empty path.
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

// Normal has no row, so lookups for it fall back to "VrkMonitor" and "".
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

const char* modeWord(AppMode mode)
{
    for (const ModeEntry& entry : kModes)
        if (entry.mode == mode) return entry.params;
    return "";
}

const char* const kVrkMonitorUsage =
    "usage: VrkMonitor [setting | upgrade | uninstall | cloudprint]\n"
    "  (none)      the print monitor: a window for each job printed\n"
    "  setting     the settings window\n"
    "  upgrade     the first start after an installer upgraded the program\n"
    "  uninstall   removes the virtual printers\n"
    "  cloudprint  the mail-order window\n"
    "  --help      shows this\n";

namespace {

bool takesQtValue(const char* arg)
{
    return arg && (std::strcmp(arg, "-platform") == 0 || std::strcmp(arg, "-display") == 0);
}

}  // namespace

std::string modeParameters(int argc, const char* const* argv)
{
    std::vector<const char*> kept{argc > 0 ? argv[0] : ""};
    for (int i = 1; i < argc; ++i) {
        // A trailing -platform with no value is kept, so it becomes the parameter text itself and
        // checkArguments reports it as NotAMode.
        if (takesQtValue(argv[i]) && i + 1 < argc) {
            ++i;
            continue;
        }
        kept.push_back(argv[i] ? argv[i] : "");
    }
    return splitCommandLine(joinCommandLine(static_cast<int>(kept.size()), kept.data())).params;
}

ArgumentCheck checkArguments(int argc, const char* const* argv, std::string& unknown)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        // Options are checked left to right: "--x --help" reports Unknown, while "--help --x" asks
        // for Help.
        if (arg == "--help") return ArgumentCheck::Help;
        if (arg.starts_with("--")) {
            unknown = arg;
            return ArgumentCheck::Unknown;
        }
    }
    const std::string params = modeParameters(argc, argv);
    // Empty text runs the print monitor; "setting upgrade" matches no row whole, so it falls
    // through to TooManyWords, and "foo" falls through to NotAMode.
    if (params.empty() || chooseMode(params) != AppMode::Normal) return ArgumentCheck::Run;
    unknown = params;
    // Every mode is one word: more than one is too many, whatever the first is.
    return params.find(' ') == std::string::npos ? ArgumentCheck::NotAMode : ArgumentCheck::TooManyWords;
}
