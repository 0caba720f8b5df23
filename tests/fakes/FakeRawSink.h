#pragma once
// A fake printer port on loopback: accepts raw TCP connections and records every byte and
// connection; as a printer does, it closes a connection once it has read the end of it. It can
// also stall (accept but never read), read one byte at a time, close at once without reading,
// reset after some bytes, or refuse.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

class FakeRawSink {
public:
    enum class Mode { Record, Stall, Trickle, CloseAtOnce, ResetAfter };

    // Binds address:port (port 0 picks a free one). keepBytes false only counts (for large jobs).
    explicit FakeRawSink(const std::string& address = "127.0.0.1", int port = 0, bool keepBytes = true);
    ~FakeRawSink();
    FakeRawSink(const FakeRawSink&) = delete;
    FakeRawSink& operator=(const FakeRawSink&) = delete;

    bool ok() const { return m_listen >= 0; }
    int port() const { return m_port; }
    const std::string& address() const { return m_address; }

    // Stall: connections are accepted but nothing is read. Trickle: one byte is read every
    // `arg` milliseconds. CloseAtOnce: a connection is closed as soon as it is accepted.
    // ResetAfter: after `arg` bytes of a connection the sink resets it (RST).
    void setMode(Mode mode, uint64_t arg = 0);
    // Runs on the connection's thread when the sender has ended its data, before the sink closes
    // (a test holds the close until something else has happened).
    void setBeforeClose(std::function<void()> hook);
    // Bytes written back on every new connection before the sink reads (a printer's status
    // messages); more than the socket buffers hold block the sink until the sender reads them.
    void setGreeting(std::string bytes);
    // Closes the listening socket: later connections are refused.
    void refuse();

    // Bytes of each connection, in the order the connections were accepted.
    std::vector<std::string> connections();
    int connectionCount();
    // Waits until `n` connections were accepted (a loaded machine may accept late) or the time runs out.
    bool waitAccepted(int n, int timeoutMs = 60000);
    uint64_t totalBytes();
    // Waits until `n` connections have ended (the peer closed) or the time runs out.
    bool waitClosed(int n, int timeoutMs = 60000);

private:
    struct Conn {
        std::string bytes;
        uint64_t count = 0;
        bool closed = false;
    };
    void acceptLoop();
    void serve(int fd, size_t index);
    // Reads what the mode allows; the bytes read, 0 at the end of the data, -1 on an error.
    ssize_t readSome(int fd, char* buf, size_t want);
    void closeConnection(int fd, size_t index, bool reset);

    std::string m_address;
    int m_port = 0;
    bool m_keep;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    Mode m_mode = Mode::Record;
    uint64_t m_modeArg = 0;
    std::function<void()> m_beforeClose;
    std::string m_greeting;
    std::vector<Conn> m_conns;
    std::vector<int> m_fds;
    std::vector<std::thread> m_threads;
    std::thread m_acceptThread;
};

}  // namespace fakes
