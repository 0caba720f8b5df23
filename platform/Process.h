#pragma once
// Runs other programs from an argument vector: never through a shell.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
    bool started = false;  // the program was found and began to run
    int pid = -1;
    int startError = 0;   // errno of a failed start
    bool exited = false;  // ended by itself; exitCode is its status
    int exitCode = -1;
    int signal = 0;         // the signal that ended it, when one did
    bool timedOut = false;  // still running when the time limit passed
    std::string output;     // standard output and error, when captured
    bool outputTruncated = false;
};

enum class OnTimeout {
    Kill,         // SIGKILL to the child's process group, then reap it
    LeaveRunning  // the child goes on; a background waiter reaps it when it ends
};

struct ProcessOptions {
    int timeoutMs = -1;   // negative: wait without limit
    std::string workDir;  // empty: the current folder
    OnTimeout onTimeout = OnTimeout::Kill;
    bool capture = false;        // standard output and error into ProcessResult::output
    size_t maxOutput = 1 << 20;  // bytes kept; the rest is read and dropped
    // Variables set for the child only, over this process's environment (which stays as it is,
    // since setenv is unsafe while other threads run).
    std::map<std::string, std::string> environment;
};

// Runs program (looked up in PATH when it has no slash) with args as argv[1...]. Standard input
// is /dev/null; without capture the child shares this process's standard output and error.
// The child runs in a process group of its own.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options);

// Time limit in milliseconds (negative: none); the child is killed when it passes.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                         const std::string& workDir = {});

// As runProcess, with standard output and error captured together, at most maxOutput bytes.
ProcessResult runProcessCapture(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                                size_t maxOutput, const std::string& workDir = {});

}  // namespace platform
