#include <cstdio>
#include <string>

#include "shell/CVrkMonitorApp.h"
#include "shell/CommandLine.h"
#include "shell/ModeWiring.h"

namespace {

// A refused command line: what was wrong, the usage, and the exit code of a usage error.
int refuse(const char* what, const std::string& argument)
{
    std::fprintf(stderr, "VrkMonitor: %s: %s\n", what, argument.c_str());
    std::fputs(kVrkMonitorUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any window or lock: a question about the arguments gets its answer and nothing starts.
    std::string unknown;
    switch (checkArguments(argc, argv, unknown)) {
        case ArgumentCheck::Help:
            std::fputs(kVrkMonitorUsage, stdout);
            return 0;
        case ArgumentCheck::Unknown:
            return refuse("unknown option", unknown);
        case ArgumentCheck::NotAMode:
            return refuse("not a mode", unknown);
        case ArgumentCheck::TooManyWords:
            return refuse("one mode word at most", unknown);
        case ArgumentCheck::Run:
            break;
    }
    CVrkMonitorApp app(buildModeHooks());
    return app.run(argc, argv);
}
