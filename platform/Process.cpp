/*
 * Starts a program with posix_spawnp and waits for it with a deadline, optionally collecting its
 * standard output and error through one pipe. runProcess creates the pipe, has SpawnSetup describe
 * the child's process group, signals, standard streams and folder, then spawns it. It closes the
 * pipe's write end in this process and hands the pid and read end to Child. Child alternates
 * between a non-blocking reap attempt and a poll on the pidfd and pipe until the child ends or
 * time runs out. A timed-out child is then either killed with its group or left to a detached
 * reaper thread.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

extern char** environ;

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The spawn attributes and file actions of one start, released on every path.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attr);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Own process group, no blocked signals, default dispositions, stdin from /dev/null.
    bool prepare(const std::string& workDir, int outputFd)
    {
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        // Process group 0 makes the child lead a new group whose id is its pid, which Child::kill
        // relies on when it signals -pid. Resetting every signal to default undoes any inherited
        // ignored dispositions.
        short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (posix_spawnattr_setflags(&m_attr, flags) || posix_spawnattr_setpgroup(&m_attr, 0) ||
            posix_spawnattr_setsigmask(&m_attr, &none) || posix_spawnattr_setsigdefault(&m_attr, &all))
            return false;
        if (posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) return false;
        // The pipe was made with O_CLOEXEC, so its original ends close at exec. The dup2 copies on
        // descriptors 1 and 2 do not carry that flag, so they stay open in the program.
        if (outputFd >= 0 && (posix_spawn_file_actions_adddup2(&m_actions, outputFd, STDOUT_FILENO) ||
                              posix_spawn_file_actions_adddup2(&m_actions, outputFd, STDERR_FILENO)))
            return false;
        return workDir.empty() || posix_spawn_file_actions_addchdir_np(&m_actions, workDir.c_str()) == 0;
    }

    int spawn(pid_t& pid, const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& extraEnv)
    {
        std::vector<char*> argv;
        // argv[0] is the program as given. The const_casts only satisfy posix_spawnp's signature;
        // the strings outlive the call.
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (extraEnv.empty()) return posix_spawnp(&pid, program.c_str(), &m_actions, &m_attr, argv.data(), environ);
        // entries must stay alive until posix_spawnp returns, since envp points into their
        // buffers.
        std::vector<std::string> entries = childEnvironment(extraEnv);
        std::vector<char*> envp;
        for (auto& e : entries) envp.push_back(e.data());
        envp.push_back(nullptr);
        return posix_spawnp(&pid, program.c_str(), &m_actions, &m_attr, argv.data(), envp.data());
    }

private:
    // This process's variables, those named in extraEnv replaced by their given values.
    static std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& extraEnv)
    {
        std::vector<std::string> entries;
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry(*e);
            // An entry without '=' takes the whole entry as its name.
            std::string_view name = entry.substr(0, entry.find('='));
            if (extraEnv.find(std::string(name)) == extraEnv.end()) entries.emplace_back(entry);
        }
        for (const auto& [name, value] : extraEnv)
            if (!name.empty() && name.find('=') == std::string::npos) entries.push_back(name + "=" + value);
        return entries;
    }

    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attr;
};

void closeFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    // Resetting to -1 makes repeated calls harmless, which the destructors and readSome rely on.
    fd = -1;
}

void recordStatus(ProcessResult& r, int status)
{
    // A stopped or continued status matches neither case and leaves the defaults unchanged.
    if (WIFEXITED(status)) {
        r.exited = true;
        r.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
}

void reapBlocking(pid_t pid, ProcessResult* r)
{
    int status = 0;
    pid_t w;
    while ((w = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // The status is recorded only when waitpid reported this very pid. A null r serves the
    // detached reaper, which keeps nothing.
    if (w == pid && r) recordStatus(*r, status);
}

// The running child: its pid, a pidfd to wait on where the kernel has one, and the output pipe.
class Child {
public:
    Child(pid_t pid, int pipeFd, size_t maxOutput) : m_pid(pid), m_pipe(pipeFd), m_max(maxOutput)
    {
        // pidfd_open may fail, for instance on kernels without it. m_pidfd then stays negative and
        // wait falls back to 10 ms polling.
        m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    }
    ~Child()
    {
        closeFd(m_pidfd);
        closeFd(m_pipe);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads output while waiting; false when the time limit passed first.
    bool wait(int timeoutMs, ProcessResult& r)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (reaped(r)) {
                drain(r);
                return true;
            }
            int waitMs = -1;
            if (timeoutMs >= 0) {
                // Rounding up keeps a fraction of a millisecond from becoming a zero-timeout poll:
                // 0.4 ms left gives 1. Once nothing is left, the limit has passed.
                auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (left <= 0) return false;
                waitMs = static_cast<int>(left);
            }
            // Without a pidfd, nothing wakes poll when the child exits, so waits are capped at 10
            // ms, including unlimited ones.
            if (m_pidfd < 0) waitMs = waitMs < 0 ? 10 : std::min(waitMs, 10);
            pollOnce(waitMs, r);
        }
    }

    void kill(ProcessResult& r)
    {
        ::kill(-m_pid, SIGKILL);
        ::kill(m_pid, SIGKILL);
        // After SIGKILL the blocking reap returns promptly, and drain then collects what was still
        // buffered in the pipe.
        reapBlocking(m_pid, &r);
        drain(r);
    }

    void leaveRunning()
    {
        closeFd(m_pipe);
        // The pid is captured by value, so the thread outlives this Child. Reaping it prevents a
        // zombie once the program ends.
        std::thread([pid = m_pid] { reapBlocking(pid, nullptr); }).detach();
    }

private:
    bool reaped(ProcessResult& r)
    {
        int status = 0;
        pid_t w = ::waitpid(m_pid, &status, WNOHANG);
        if (w == m_pid) recordStatus(r, status);
        // ECHILD means there is no such child left to wait for. It counts as ended, with the exit
        // fields left unset.
        return w == m_pid || (w < 0 && errno == ECHILD);
    }

    void pollOnce(int waitMs, ProcessResult& r)
    {
        pollfd fds[2];
        nfds_t n = 0;
        if (m_pidfd >= 0) fds[n++] = {m_pidfd, POLLIN, 0};
        if (m_pipe >= 0) fds[n++] = {m_pipe, POLLIN, 0};
        // When a pipe is present it is always the last entry, hence fds[n - 1]. With neither
        // descriptor present, n is 0 and poll just sleeps for waitMs.
        if (::poll(fds, n, waitMs) > 0 && m_pipe >= 0 && fds[n - 1].revents) readSome(r);
    }

    // Returns false when nothing more can be read now.
    bool readSome(ProcessResult& r)
    {
        char buf[65536];
        ssize_t got = ::read(m_pipe, buf, sizeof buf);
        if (got < 0 && errno == EINTR) return true;
        if (got <= 0) {
            // EAGAIN keeps the pipe open for later reads; EOF or any other error closes it for
            // good.
            if (got == 0 || errno != EAGAIN) closeFd(m_pipe);
            return false;
        }
        // The space left is m_max minus what is held, never below zero. With max 100, 90 held and
        // 30 read, 10 are kept and the output is marked truncated. Reading continues past the
        // limit so a writer never blocks on a full pipe.
        size_t keep = std::min(static_cast<size_t>(got), m_max - std::min(m_max, r.output.size()));
        r.output.append(buf, keep);
        if (keep < static_cast<size_t>(got)) r.outputTruncated = true;
        return true;
    }

    // What the child wrote before it ended; a grandchild holding the pipe does not keep us here.
    void drain(ProcessResult& r)
    {
        // The read end is non-blocking, so a grandchild still holding the write end only yields
        // EAGAIN here rather than a hang.
        while (m_pipe >= 0 && readSome(r)) {
        }
    }

    pid_t m_pid;
    int m_pipe;
    size_t m_max;
    int m_pidfd = -1;
};

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options)
{
    ProcessResult r;
    int fds[2] = {-1, -1};
    // Without capture both ends stay -1, so prepare adds no dup2 and the child shares this
    // process's streams.
    if (options.capture && ::pipe2(fds, O_CLOEXEC) != 0) {
        r.startError = errno;
        return r;
    }
    SpawnSetup setup;
    pid_t pid = -1;
    // A failed prepare is reported as EINVAL, since the spawn helpers' own error numbers are not
    // kept.
    int err = setup.prepare(options.workDir, fds[1]) ? setup.spawn(pid, program, args, options.environment) : EINVAL;
    // The parent must drop its write end on every path, or the read end would never see EOF.
    closeFd(fds[1]);
    if (err != 0) {
        closeFd(fds[0]);
        r.startError = err;
        return r;
    }
    r.started = true;
    r.pid = pid;
    // F_SETFL sets status flags only; O_CLOEXEC is a descriptor flag and survives.
    if (fds[0] >= 0) ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    Child child(pid, fds[0], options.maxOutput);
    if (child.wait(options.timeoutMs, r)) return r;
    r.timedOut = true;
    if (options.onTimeout == OnTimeout::Kill)
        child.kill(r);
    else
        child.leaveRunning();
    return r;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                         const std::string& workDir)
{
    // Defaults apply otherwise: no capture, and a child still running at the limit is killed.
    ProcessOptions options;
    options.timeoutMs = timeoutMs;
    options.workDir = workDir;
    return runProcess(program, args, options);
}

ProcessResult runProcessCapture(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                                size_t maxOutput, const std::string& workDir)
{
    ProcessOptions options;
    options.timeoutMs = timeoutMs;
    options.workDir = workDir;
    options.capture = true;
    options.maxOutput = maxOutput;
    return runProcess(program, args, options);
}

}  // namespace platform
