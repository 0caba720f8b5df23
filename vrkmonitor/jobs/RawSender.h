#pragma once
// Streams a job file raw over TCP to a printer (or a print box in front of it).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class RawSender {
public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    static constexpr size_t kChunkBytes = 2 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultWaitLimit{120000};

    // The sleeper serves the pause before the connection is closed; tests pass one that returns at once.
    explicit RawSender(Sleeper sleeper = {});

    // Connects to address:port (dotted IPv4) and sends the whole file `passes` times over that one
    // connection, then pauses (closingPause) and closes. False on any failure, with a log line.
    bool send(const std::string& address, int port, const std::string& path, unsigned passes) const;

    // How long the connection stays open after the last byte: printers drop a job whose
    // connection closes too early. 10 s up to 199 MiB, +5 s per further 100 MiB, at most 60 s.
    static std::chrono::seconds closingPause(uint64_t fileSize);

    // Longest wait for the connection and for the socket to take more data.
    void setWaitLimit(std::chrono::milliseconds limit) { m_waitLimit = limit; }

private:
    int connectTo(const std::string& address, int port) const;
    bool sendFile(int sock, int fd, uint64_t size, unsigned passes) const;
    bool sendAll(int sock, const char* data, size_t len) const;
    int waitWritable(int sock) const;  // poll's result

    Sleeper m_sleeper;
    std::chrono::milliseconds m_waitLimit = kDefaultWaitLimit;
};
