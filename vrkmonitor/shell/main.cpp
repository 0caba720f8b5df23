#include <cstdio>
#include <string>

#include "shell/CVrkMonitorApp.h"
#include "shell/CommandLine.h"
#include "shell/ModeWiring.h"

int main(int argc, char** argv)
{
    // Before any window or lock: a question about the arguments gets its answer and nothing starts.
    std::string unknown;
    switch (checkArguments(argc, argv, unknown)) {
        case ArgumentCheck::Help:
            std::fputs(kVrkMonitorUsage, stdout);
            return 0;
        case ArgumentCheck::Unknown:
            std::fprintf(stderr, "VrkMonitor: unknown option: %s\n", unknown.c_str());
            std::fputs(kVrkMonitorUsage, stderr);
            return 2;
        case ArgumentCheck::NotAMode:
            std::fprintf(stderr, "VrkMonitor: not a mode: %s\n", unknown.c_str());
            std::fputs(kVrkMonitorUsage, stderr);
            return 2;
        case ArgumentCheck::Run:
            break;
    }
    CVrkMonitorApp app(buildModeHooks());
    return app.run(argc, argv);
}
