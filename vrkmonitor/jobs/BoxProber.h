#pragma once
// Probes addresses for print boxes: connect to the discovery port, send nothing, read the one
// JSON object the box answers with. Many probes run in one poll loop with a bounded number of
// connections in flight, so a scan never leaves threads or sockets behind.
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class BoxProber {
public:
    struct Options {
        uint16_t port = 20417;
        int connectMs = 100;  // to become connected
        int replyMs = 200;    // for the first bytes of the reply
        size_t maxInFlight = 256;
    };
    using Clock = std::chrono::steady_clock;
    // Called on the probing thread for every reply whose "result-code" is 0.
    using OnReply = std::function<void(uint32_t address, const Json::Value& reply)>;

    static constexpr size_t kReplyBytes = 4096;

    // Probes first..last (host byte order, both included) in ascending order. Returns when every
    // address is done, or at the deadline, or when *stop becomes true; every socket is closed then.
    static void probeRange(uint32_t first, uint32_t last, const Options& options, Clock::time_point deadline,
                           const OnReply& onReply, const std::atomic<bool>* stop = nullptr);

    // One address: the reply object with "ip-remote" and "result-code" 0, or {"result-code": -1}.
    static Json::Value probeOne(uint32_t address, const Options& options);

    // The bytes up to the first zero byte as one JSON object, with "ip-remote" and "result-code" 0
    // added; {"result-code": -1} for nothing, bad JSON or a value that is not an object.
    static Json::Value parseReply(const char* data, size_t len, const std::string& remote);
};
