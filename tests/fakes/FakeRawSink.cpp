/*
 * Serves a fake printer port for tests: the constructor binds and starts an accept thread, which
 * adds a Conn record, a descriptor and a serving thread for each new connection. Each serving
 * thread first writes the greeting, then loops reading under the current mode until the peer ends,
 * an error occurs or the mode closes it. Every shared field is guarded by m_mutex, and m_cv is
 * signalled on each accept and each close so waitAccepted and waitClosed can wake. m_stop, polled
 * at least every kTickMs, is how the destructor stops every thread.
 */
#include "FakeRawSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "LoopbackListener.h"

namespace fakes {

namespace {
constexpr int kTickMs = 20;
}

FakeRawSink::FakeRawSink(const std::string& address, int port, bool keepBytes) : m_address(address), m_keep(keepBytes)
{
    // On failure m_listen stays negative, no thread is started and ok() reports false.
    m_listen = listenOn(address, port, m_port, 64);
    if (m_listen < 0) return;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FakeRawSink::~FakeRawSink()
{
    // The accept thread is joined before the serving threads, so no new thread is pushed into
    // m_threads while it is being iterated.
    m_stop = true;
    if (m_acceptThread.joinable()) m_acceptThread.join();
    for (auto& t : m_threads) t.join();
    for (int fd : m_fds)
        if (fd >= 0) ::close(fd);
    if (m_listen >= 0) ::close(m_listen);
}

void FakeRawSink::setMode(Mode mode, uint64_t arg)
{
    std::lock_guard lock(m_mutex);
    m_mode = mode;
    m_modeArg = arg;
}

void FakeRawSink::setBeforeClose(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_beforeClose = std::move(hook);
}

void FakeRawSink::refuse()
{
    std::lock_guard lock(m_mutex);
    // Shutting the listening socket down rather than closing it keeps m_listen a live descriptor
    // for acceptLoop's poll and for the destructor's close.
    if (m_listen >= 0) ::shutdown(m_listen, SHUT_RDWR);
}

void FakeRawSink::acceptLoop()
{
    while (!m_stop) {
        pollfd pfd{m_listen, POLLIN, 0};
        if (::poll(&pfd, 1, kTickMs) <= 0) continue;
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) return;  // refused from now on
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(m_mutex);
        // m_conns and m_fds grow together under one lock, so index names the same connection in
        // both.
        m_conns.emplace_back();
        m_fds.push_back(fd);
        const size_t index = m_conns.size() - 1;
        m_threads.emplace_back([this, fd, index] { serve(fd, index); });
        // Wakes waitAccepted, whose predicate counts m_conns.
        m_cv.notify_all();
    }
}

void FakeRawSink::setGreeting(std::string bytes)
{
    std::lock_guard lock(m_mutex);
    m_greeting = std::move(bytes);
}

void FakeRawSink::closeConnection(int fd, size_t index, bool reset)
{
    std::lock_guard lock(m_mutex);
    if (reset) {
        const linger lg{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    // Marked before the close, so a sender that saw the close finds it marked.
    m_conns[index].closed = true;
    ::close(fd);
    m_fds[index] = -1;
    m_cv.notify_all();
}

ssize_t FakeRawSink::readSome(int fd, char* buf, size_t want)
{
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, kTickMs) <= 0) return -2;  // nothing yet
    const ssize_t n = ::recv(fd, buf, want, 0);
    return n < 0 ? -1 : n;
}

void FakeRawSink::serve(int fd, size_t index)
{
    constexpr size_t kBuf = 1 << 20;
    std::unique_ptr<char[]> buf(new char[kBuf]);
    std::string greeting;
    {
        std::lock_guard lock(m_mutex);
        // A copy, so a later setGreeting does not change the bytes of a greeting already being
        // sent.
        greeting = m_greeting;
    }
    for (size_t off = 0; off < greeting.size() && !m_stop;) {
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, kTickMs) <= 0) continue;
        const ssize_t n = ::send(fd, greeting.data() + off, greeting.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A hard send error abandons the greeting but still goes on to read.
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        if (n > 0) off += static_cast<size_t>(n);
    }
    while (!m_stop) {
        size_t want = kBuf;
        Mode mode;
        uint64_t arg, got;
        {
            // The mode is read again on every pass, so setMode changes connections that are
            // already open.
            std::lock_guard lock(m_mutex);
            mode = m_mode;
            arg = m_modeArg;
            got = m_conns[index].count;
        }
        if (mode == Mode::Stall) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
            continue;
        }
        // ResetAfter with arg 0 resets at once, before any read; CloseAtOnce closes gracefully.
        if (mode == Mode::CloseAtOnce || (mode == Mode::ResetAfter && got >= arg)) {
            closeConnection(fd, index, mode == Mode::ResetAfter);
            return;
        }
        // Caps the read so the count lands exactly on arg: with arg 100 and 60 bytes read, at most
        // 40 are read next.
        if (mode == Mode::ResetAfter) want = static_cast<size_t>(std::min<uint64_t>(want, arg - got));
        if (mode == Mode::Trickle) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(arg);
            while (!m_stop && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(arg, kTickMs)));
            want = 1;
        }
        const ssize_t n = readSome(fd, buf.get(), want);
        if (n == -2) continue;
        if (n <= 0) {
            // The end of the job (or a broken connection): a printer closes its side too.
            std::function<void()> hook;
            {
                std::lock_guard lock(m_mutex);
                hook = m_beforeClose;
            }
            // The hook runs only on a clean end of data (0), not after a receive error.
            if (hook && n == 0) hook();
            closeConnection(fd, index, false);
            return;
        }
        std::lock_guard lock(m_mutex);
        // With keepBytes false only count grows and bytes stays empty.
        m_conns[index].count += static_cast<uint64_t>(n);
        if (m_keep) m_conns[index].bytes.append(buf.get(), static_cast<size_t>(n));
    }
}

std::vector<std::string> FakeRawSink::connections()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    // Copies, so callers can read the bytes while serving threads keep appending.
    for (const auto& c : m_conns) out.push_back(c.bytes);
    return out;
}

int FakeRawSink::connectionCount()
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_conns.size());
}

uint64_t FakeRawSink::totalBytes()
{
    std::lock_guard lock(m_mutex);
    uint64_t sum = 0;
    for (const auto& c : m_conns) sum += c.count;
    return sum;
}

bool FakeRawSink::waitAccepted(int n, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return static_cast<int>(m_conns.size()) >= n; });
}

bool FakeRawSink::waitClosed(int n, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int closed = 0;
        // Re-evaluated on every notify from closeConnection and acceptLoop.
        for (const auto& c : m_conns) closed += c.closed ? 1 : 0;
        return closed >= n;
    });
}

}  // namespace fakes
