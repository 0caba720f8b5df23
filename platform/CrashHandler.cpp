/*
 * Catches five fatal signals with one handler that logs the crash, records its time in the mark
 * file and re-executes the program unless the previous crash was fewer than minSeconds ago.
 * install formats every log line, copies the paths into fixed buffers and takes the time-zone
 * offset beforehand, so the handler works only from that prepared state with plain system calls.
 * The mark file holds "<seconds> <reported>": the handler writes 0 as the reported flag, and
 * takeUnreportedCrash, run by the restarted program, turns it into 1.
 */
#include "CrashHandler.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything the handler needs, prepared beforehand: it may only call async-signal-safe code.
struct HandlerState {
    // Paths sit in fixed arrays because the handler cannot allocate; install refuses a path that
    // does not fit.
    char logFile[4096];
    char markFile[4096];
    char program[4096];
    char crashLine[256];
    char restartLine[256];
    // Large enough for a whole program path plus the text around it.
    char failedLine[4500];
    char refusedLine[256];
    // Seconds east of UTC at install time; a later daylight-saving change is not followed.
    long gmtOffset;
    int minSeconds;
};

HandlerState g_state;
std::vector<char> g_altStack;
bool g_installed = false;

// Appends n's decimal digits (at least width of them).
char* putNumber(char* p, long long n, int width)
{
    // Digits are collected least significant first, then copied out reversed; the do-while gives
    // "0" for zero, and width pads with zeros, e.g. n=7, width=2 gives "07".
    char digits[24];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 || len < width);
    while (len > 0) *p++ = digits[--len];
    return p;
}

// Local time as "YYYY-MM-DD HH:MM:SS " from the offset taken at install time.
char* putTimeStamp(char* p)
{
    // The offset is added before splitting into days and seconds, so the date turns over at local
    // midnight.
    long long t = static_cast<long long>(::time(nullptr)) + g_state.gmtOffset;
    long long days = t / 86400, secs = t % 86400;
    // Civil date from days since 1970-01-01.
    long long z = days + 719468, era = z / 146097, doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    long long day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    long long year = yoe + era * 400 + (month <= 2);
    p = putNumber(p, year, 4);
    *p++ = '-';
    p = putNumber(p, month, 2);
    *p++ = '-';
    p = putNumber(p, day, 2);
    *p++ = ' ';
    p = putNumber(p, secs / 3600, 2);
    *p++ = ':';
    p = putNumber(p, secs / 60 % 60, 2);
    *p++ = ':';
    p = putNumber(p, secs % 60, 2);
    *p++ = ' ';
    return p;
}

// Opens the log anew on each call with O_APPEND, so nothing is buffered and each line goes out in
// one write.
void writeLog(const char* line)
{
    int fd = ::open(g_state.logFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    char buf[4700];
    char* p = putTimeStamp(buf);
    size_t len = std::strlen(line);
    // Leaves room for the 20-byte timestamp and the newline: 20+4668+1 stays within the 4700
    // bytes.
    if (len > sizeof buf - 32) len = sizeof buf - 32;
    std::memcpy(p, line, len);
    p += len;
    *p++ = '\n';
    [[maybe_unused]] ssize_t n = ::write(fd, buf, static_cast<size_t>(p - buf));
    ::close(fd);
}

// A missing or unreadable mark gives 0, which restartAllowed treats as no earlier crash; parsing
// stops at the first non-digit, so only the time is read.
long long readMarkTime()
{
    int fd = ::open(g_state.markFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    char buf[32] = {};
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    long long value = 0;
    for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) value = value * 10 + (buf[i] - '0');
    return value;
}

void writeMark(long long now)
{
    // Truncates and writes "<now> 0": this crash is not yet reported.
    int fd = ::open(g_state.markFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    char buf[32];
    char* p = putNumber(buf, now, 1);
    *p++ = ' ';
    *p++ = '0';
    *p++ = '\n';
    [[maybe_unused]] ssize_t n = ::write(fd, buf, static_cast<size_t>(p - buf));
    ::close(fd);
}

void onFatalSignal(int signalNumber)
{
    // The previous time must be read before writeMark overwrites it with this crash's time.
    writeLog(g_state.crashLine);
    long long now = ::time(nullptr);
    long long last = readMarkTime();
    writeMark(now);
    if (CrashHandler::restartAllowed(last, now, g_state.minSeconds)) {
        writeLog(g_state.restartLine);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signalNumber);
        // Unblocked so the restarted process can receive this signal again.
        sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the new image inherits the mask
        char* const argv[] = {g_state.program, nullptr};
        ::execv(g_state.program, argv);
        // execv returns only when it failed.
        writeLog(g_state.failedLine);
    } else {
        writeLog(g_state.refusedLine);
    }
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// One byte is kept for the NUL: a 4095-byte text fits a 4096 buffer, a 4096-byte one is refused.
bool copyInto(char* dest, size_t size, const std::string& text)
{
    if (text.size() >= size) return false;
    std::memcpy(dest, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

bool CrashHandler::install(const Settings& settings)
{
    // Built on the side and copied over g_state only once every path fits, so a refused install
    // leaves the earlier state.
    HandlerState state{};
    if (!copyInto(state.logFile, sizeof state.logFile, settings.logFile) ||
        !copyInto(state.markFile, sizeof state.markFile, settings.markFile) ||
        !copyInto(state.program, sizeof state.program, settings.program))
        return false;
    std::snprintf(state.crashLine, sizeof state.crashLine,
                  " [ERROR] FILE=CrashHandler.cpp:%d -- Unhandled exception occur, the program were restart.",
                  __LINE__);
    std::snprintf(state.restartLine, sizeof state.restartLine,
                  " [INFO] FILE=CrashHandler.cpp:%d -- shell execute. params = ", __LINE__);
    std::snprintf(state.failedLine, sizeof state.failedLine,
                  " [ERROR] FILE=CrashHandler.cpp:%d -- shell execute failed. exe = %s, params = ", __LINE__,
                  settings.program.c_str());
    std::snprintf(state.refusedLine, sizeof state.refusedLine,
                  " [ERROR] FILE=CrashHandler.cpp:%d -- Crashed again within %d seconds, no restart.", __LINE__,
                  settings.minRestartSeconds);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    state.gmtOffset = local.tm_gmtoff;
    state.minSeconds = settings.minRestartSeconds;
    g_state = state;

    // 64 KiB of alternate stack, set up once and kept across reinstalls, lets the handler run even
    // when a stack overflow raised SIGSEGV.
    if (g_altStack.empty()) {
        g_altStack.resize(1 << 16);
        stack_t ss{};
        ss.ss_sp = g_altStack.data();
        ss.ss_size = g_altStack.size();
        ::sigaltstack(&ss, nullptr);
    }
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND restores the default action on entry, so a fault inside the handler ends the
    // process instead of re-entering it.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
    g_installed = true;
    return true;
}

void CrashHandler::remove()
{
    if (!g_installed) return;
    for (int s : kSignals) ::signal(s, SIG_DFL);
    g_installed = false;
}

bool CrashHandler::restartAllowed(long long last, long long now, int minSeconds)
{
    // A clock set back (now < last) allows a restart; with minSeconds 60 and last 1000, now 1059
    // is refused and now 1060 allowed.
    return last <= 0 || now < last || now - last >= minSeconds;
}

// Missing or unparsable text, or a flag other than 0, gives false; otherwise the mark is rewritten
// as "<when> 1", so a second call returns false.
bool CrashHandler::takeUnreportedCrash(const std::string& markFile)
{
    long long when = 0;
    int reported = 1;
    {
        std::ifstream in(markFile);
        if (!(in >> when >> reported) || reported != 0) return false;
    }
    // The reading stream is closed by the block above before the file is truncated.
    std::ofstream out(markFile, std::ios::trunc);
    out << when << " 1\n";
    return true;
}

}  // namespace platform
