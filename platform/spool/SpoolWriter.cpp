#include "platform/spool/SpoolWriter.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::spool {
namespace {

// Field 22 of /proc/PID/stat: when the process started, in clock ticks since boot; 0 when it is
// gone or a zombie (it ended; only its parent has not looked yet).
unsigned long long startTimeOf(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses; the fields follow its last ")".
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    if (!(fields >> field) || field == "Z" || field == "X") return 0;
    for (int i = 4; i < 22 && (fields >> field); ++i) {
    }
    unsigned long long start = 0;
    fields >> start;
    return fields ? start : 0;
}

}  // namespace

SpoolWriter SpoolWriter::self()
{
    int pid = static_cast<int>(::getpid());
    return {pid, startTimeOf(pid)};
}

bool SpoolWriter::alive() const
{
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    unsigned long long now = startTimeOf(pid);
    return now != 0 && now == startTime;
}

}  // namespace platform::spool
