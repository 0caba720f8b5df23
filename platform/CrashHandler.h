#pragma once
// A fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes a line to the log, marks
// the crash and re-executes the program without arguments, at most once a minute; within a
// minute of the last restart the process dies as it would have.
#include <string>

namespace platform {

class CrashHandler {
public:
    struct Settings {
        std::string logFile;   // the log the crash line is appended to
        std::string markFile;  // time of the last crash and whether it was reported
        std::string program;   // what to execute again
        int minRestartSeconds = 60;
    };

    static bool install(const Settings& settings);
    static void remove();

    // Whether a crash at now may restart the program when the last restart was at last
    // (0: never).
    static bool restartAllowed(long long last, long long now, int minSeconds);

    // True once for a crash that was not reported to the user yet.
    static bool takeUnreportedCrash(const std::string& markFile);
};

}  // namespace platform
