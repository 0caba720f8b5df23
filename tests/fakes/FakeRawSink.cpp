#include "FakeRawSink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "LoopbackListener.h"

namespace fakes {

namespace {
constexpr int kTickMs = 20;
}

FakeRawSink::FakeRawSink(const std::string& address, int port, bool keepBytes) : m_address(address), m_keep(keepBytes)
{
    m_listen = listenOn(address, port, m_port, 64);
    if (m_listen < 0) return;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

FakeRawSink::~FakeRawSink()
{
    m_stop = true;
    if (m_acceptThread.joinable()) m_acceptThread.join();
    for (auto& t : m_threads) t.join();
    for (int fd : m_fds)
        if (fd >= 0) ::close(fd);
    if (m_listen >= 0) ::close(m_listen);
}

void FakeRawSink::setMode(Mode mode, uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_mode = mode;
    m_resetAfter = bytes;
}

void FakeRawSink::refuse()
{
    std::lock_guard lock(m_mutex);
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
        m_conns.emplace_back();
        m_fds.push_back(fd);
        const size_t index = m_conns.size() - 1;
        m_threads.emplace_back([this, fd, index] { serve(fd, index); });
    }
}

void FakeRawSink::serve(int fd, size_t index)
{
    std::unique_ptr<char[]> buf(new char[1 << 20]);
    while (!m_stop) {
        size_t want = 1 << 20;
        {
            std::unique_lock lock(m_mutex);
            if (m_mode == Mode::Stall) {
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
                continue;
            }
            if (m_mode == Mode::ResetAfter) {
                const uint64_t got = m_conns[index].count;
                if (got >= m_resetAfter) {
                    const linger lg{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                    ::close(fd);
                    m_fds[index] = -1;
                    m_conns[index].closed = true;
                    m_cv.notify_all();
                    return;
                }
                want = static_cast<size_t>(std::min<uint64_t>(want, m_resetAfter - got));
            }
        }
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, kTickMs) <= 0) continue;
        const ssize_t n = ::recv(fd, buf.get(), want, 0);
        std::lock_guard lock(m_mutex);
        if (n <= 0) {
            m_conns[index].closed = true;
            m_cv.notify_all();
            return;
        }
        m_conns[index].count += static_cast<uint64_t>(n);
        if (m_keep) m_conns[index].bytes.append(buf.get(), static_cast<size_t>(n));
    }
}

std::vector<std::string> FakeRawSink::connections()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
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

bool FakeRawSink::waitClosed(int n, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int closed = 0;
        for (const auto& c : m_conns) closed += c.closed ? 1 : 0;
        return closed >= n;
    });
}

}  // namespace fakes
