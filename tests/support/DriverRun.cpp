/*
 * Gives a test its own copy of qvrdriver_qt and libqvrui_qt.so under home/prog, with a config.json
 * written there, and drives it in two ways. A first start is spawned and left running, and later
 * starts run to completion while their output is captured. Readiness is judged by connecting to
 * the Unix socket under home/runtime. The open account is read from what a later start prints.
 * Instances are found by scanning /proc for processes whose executable link equals this copy's
 * path, which is how the destructor kills only this folder's runs.
 */
#include "DriverRun.h"

#include <fcntl.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "TestHome.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Builds a null-terminated pointer array into the strings' own buffers for posix_spawn, so texts
// must stay alive and unresized while the result is in use.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> p;
    for (auto& s : texts) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

// VRK_BIN_DIR must be set. overwrite_existing lets a second DriverRun on the same home replace the
// copies instead of throwing.
DriverRun::DriverRun(const fs::path& home, const std::string& serverUrl) : m_home(home), m_prog(home / "prog")
{
    const char* bin = std::getenv("VRK_BIN_DIR");
    if (!bin) throw std::runtime_error("VRK_BIN_DIR is not set");
    fs::create_directories(m_prog / "config");
    for (const char* file : {"qvrdriver_qt", "libqvrui_qt.so"})
        fs::copy_file(fs::path(bin) / file, m_prog / file, fs::copy_options::overwrite_existing);
    // serverUrl is pasted into the JSON as is, so it must not hold a quote or backslash.
    TestHome::writeFile(m_prog / "config/config.json", R"({"https_server":")" + serverUrl + R"(","version":"9.9.9"})");
    // The variables go into this process's environment, so the copy of environ that startFirst
    // takes carries them.
    prepareEnvironment();
}

void DriverRun::setConfig(const std::string& json) const
{
    TestHome::writeFile(m_prog / "config/config.json", json);
}

DriverRun::~DriverRun()
{
    for (pid_t pid : running()) kill(pid);
}

void DriverRun::prepareEnvironment()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the offscreen plugin keeps its screen
}

pid_t DriverRun::startFirst(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                            const std::filesystem::path& errorsTo)
{
    std::vector<std::string> env;
    // The child gets the whole parent environment followed by extraEnv, while this process's own
    // environment is left unchanged.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> argv = {program()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto argvp = pointers(argv);
    auto envp = pointers(env);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // With a path given, the child's fd 2 is opened onto it, truncated, with mode 0600. Otherwise
    // stderr is inherited.
    if (!errorsTo.empty())
        ::posix_spawn_file_actions_addopen(&actions, 2, errorsTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argvp.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    // On spawn failure it returns -1 at once, without waiting for the socket.
    if (spawned != 0) return -1;
    // Later starts begin once it listens, so none of them becomes the first by chance.
    waitListening();
    return pid;
}

// Probes every 100 ms, so the default 120 s is about 1200 connection attempts before it gives up
// with false.
bool DriverRun::waitListening(int seconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!listening()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

platform::ProcessResult DriverRun::laterStart(const std::vector<std::string>& args) const
{
    return platform::runProcessCapture(program(), args, 120000, 1 << 16, m_home.string());
}

bool DriverRun::waitForAccount(const std::string& name, int seconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Each probe is a complete later start with no arguments. The trailing ";" in the match
        // keeps a name from matching a longer one, so "ann" is not found in "already running for
        // anna;".
        if (laterStart({}).output.find("already running for " + name + ";") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

// SIGKILL, then reap. Without the waitpid, a child of ours would stay a zombie, kill(pid, 0) would
// keep succeeding, and the loop below would never end. For a process spawned elsewhere waitpid
// just fails, and the 20 ms poll waits until the pid is gone.
void DriverRun::kill(pid_t pid) const
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);  // ours to reap when this process spawned it
    while (::kill(pid, 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::vector<pid_t> DriverRun::running() const
{
    std::vector<pid_t> pids;
    std::error_code ec;
    // The error_code turns an unreadable /proc into an empty result instead of an exception.
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries are process ids. Entries such as "self" or "meminfo" are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code linkError;
        // A process whose exe link can't be read, for example another user's or one that is
        // exiting, gives an empty path and never matches.
        if (fs::read_symlink(entry.path() / "exe", linkError) == fs::path(program())) pids.push_back(std::stoi(name));
    }
    return pids;
}

bool DriverRun::listening() const
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most sizeof sun_path - 1 bytes are copied, so the zeroed struct keeps a terminating null.
    // A longer path is cut short.
    socketPath().string().copy(addr.sun_path, sizeof addr.sun_path - 1);
    // The connection is only a probe and is closed at once. Success means something accepts on the
    // socket.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string DriverRun::log() const
{
    return TestHome::readFile(m_home / "data/VrkTech/VrkMonitor/log/log2.log");
}
