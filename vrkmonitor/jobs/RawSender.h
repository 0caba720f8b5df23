#pragma once
// Streams a job file raw over TCP to a printer (or a print box in front of it).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class RawSender {
public:
    static constexpr size_t kChunkBytes = 2 * 1024 * 1024;

    // Time limits of one send. A printer that takes data as it prints reads far faster than
    // 100 KiB/s; a peer that trickles slower than that cannot hold the sender (and every job
    // queued behind it) for longer than the deadline.
    struct Limits {
        // No sign of life from the printer for this long (it takes no data, sends nothing back
        // and does not close) ends the send; also the longest wait for the connection.
        std::chrono::milliseconds idle{120000};
        // The whole send, from the connection to the printer's close: base + perMiB for every
        // MiB (begun) that goes out, over all passes.
        std::chrono::milliseconds base{300000};
        std::chrono::milliseconds perMiB{10000};
    };

    // `cancelled` is asked while the send waits; true ends it as a failure (the program stops).
    explicit RawSender(std::function<bool()> cancelled = {});

    // Connects to address:port (dotted IPv4), sends the whole file `passes` times over that one
    // connection, shuts down its sending side and waits for the printer to close its own side,
    // reading and discarding what it sends back. True only when the printer acknowledged every
    // byte and closed within the limits; false on any failure, with a log line.
    bool send(const std::string& address, int port, const std::string& path, unsigned passes) const;

    // The deadline of a send of `bytes` bytes (saturating).
    static std::chrono::milliseconds deadline(uint64_t bytes, const Limits& limits);

    void setLimits(const Limits& limits) { m_limits = limits; }
    const Limits& limits() const { return m_limits; }

private:
    int connectTo(const std::string& address, int port) const;

    std::function<bool()> m_cancelled;
    Limits m_limits;
};
