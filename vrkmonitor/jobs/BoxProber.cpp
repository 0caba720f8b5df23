/*
 * Scans IPv4 addresses for print boxes with non-blocking sockets in one poll() loop. probeRange()
 * keeps up to maxInFlight connects open. Each probe first waits to become writable, then waits for
 * its reply, reads it once, and passes parsed objects with result code 0 to the callback. Each
 * probe has its own connect or reply deadline inside the overall deadline, and probeOne() runs the
 * same loop over a single address.
 */
#include "BoxProber.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "Ipv4Subnet.h"
#include "platform/JsonFields.h"

namespace {

using Clock = BoxProber::Clock;

struct Probe {
    int fd = -1;
    uint32_t address = 0;
    bool connected = false;
    Clock::time_point deadline;
};

Json::Value failed()
{
    Json::Value v(Json::objectValue);
    v["result-code"] = -1;
    return v;
}

// Starts a non-blocking connect; -1 when the address refused at once or no socket could be made.
int startConnect(uint32_t address, uint16_t port, bool& connected)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    // A non-blocking connect may finish at once; such a probe then waits for its reply straight
    // away.
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (!connected && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool pendingErrorIsZero(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    // After POLLOUT on a non-blocking connect, SO_ERROR tells whether the connect succeeded; a
    // failed getsockopt counts as a failure.
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

// One receive of the reply, parsed.
Json::Value readReply(int fd, uint32_t address)
{
    char buf[BoxProber::kReplyBytes];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return failed();
    return BoxProber::parseReply(buf, static_cast<size_t>(n), Ipv4Subnet::toDotted(address));
}

int msUntil(Clock::time_point t, Clock::time_point now)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count();
    // Rounds up so poll() does not wake just before the deadline; 1.7 ms left counts as 1 and
    // gives 2.
    return ms <= 0 ? 0 : static_cast<int>(ms) + 1;
}

}  // namespace

Json::Value BoxProber::parseReply(const char* data, size_t len, const std::string& remote)
{
    if (len == 0 || data[0] == '\0') return failed();
    // Stops at the first zero byte inside at most kReplyBytes, so trailing bytes are not parsed.
    len = ::strnlen(data, std::min(len, kReplyBytes));
    Json::Value value;
    if (!jsonfields::parseObject(std::string_view(data, len), value)) return failed();
    value["ip-remote"] = remote;
    value["result-code"] = 0;
    return value;
}

Json::Value BoxProber::probeOne(uint32_t address, const Options& options)
{
    Json::Value result = failed();
    // The extra 50 ms lets the probe's own connect and reply deadlines fire first; the default
    // options give 350 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(options.connectMs + options.replyMs + 50);
    probeRange(address, address, options, deadline, [&](uint32_t, const Json::Value& reply) { result = reply; });
    return result;
}

void BoxProber::probeRange(uint32_t first, uint32_t last, const Options& options, Clock::time_point deadline,
                           const OnReply& onReply, const std::atomic<bool>* stop)
{
    std::vector<Probe> inFlight;
    std::vector<pollfd> pfds;
    uint64_t next = first;
    const uint64_t end = static_cast<uint64_t>(last) + 1;
    // A zero maxInFlight is treated as one connection at a time.
    const size_t limit = options.maxInFlight ? options.maxInFlight : 1;

    auto finish = [&](size_t i, const Json::Value* reply) {
        if (reply && (*reply)["result-code"].isInt() && (*reply)["result-code"].asInt() == 0)
            onReply(inFlight[i].address, *reply);
        ::close(inFlight[i].fd);
        inFlight[i] = inFlight.back();
        inFlight.pop_back();
    };

    // stop is read on each pass, so a raised flag ends the scan after at most one poll wait.
    while ((next < end || !inFlight.empty()) && Clock::now() < deadline && !(stop && *stop)) {
        // Top up the connections in flight.
        while (next < end && inFlight.size() < limit) {
            Probe p;
            p.address = static_cast<uint32_t>(next++);
            p.fd = startConnect(p.address, options.port, p.connected);
            // An address that failed at once is skipped, and the loop tries the next one.
            if (p.fd < 0) continue;
            p.deadline = Clock::now() + std::chrono::milliseconds(p.connected ? options.replyMs : options.connectMs);
            inFlight.push_back(p);
        }
        // Reached only when every remaining address failed at once, so the loop condition then
        // ends the scan.
        if (inFlight.empty()) continue;

        auto now = Clock::now();
        Clock::time_point wake = deadline;
        pfds.resize(inFlight.size());
        for (size_t i = 0; i < inFlight.size(); ++i) {
            pfds[i] = {inFlight[i].fd, static_cast<short>(inFlight[i].connected ? POLLIN : POLLOUT), 0};
            wake = std::min(wake, inFlight[i].deadline);
        }
        const int rc = ::poll(pfds.data(), pfds.size(), msUntil(wake, now));
        // EINTR just repeats the loop; any other poll error ends the scan, and the sockets are
        // closed below.
        if (rc < 0 && errno != EINTR) break;
        now = Clock::now();

        // Walk backwards: finish() moves the last probe into the finished slot.
        for (size_t i = inFlight.size(); i-- > 0;) {
            Probe& p = inFlight[i];
            const short ev = pfds[i].revents;
            if (!p.connected && ev) {
                // An event without POLLOUT, or a pending socket error, means the connect failed.
                if (!(ev & POLLOUT) || !pendingErrorIsZero(p.fd)) {
                    finish(i, nullptr);
                    continue;
                }
                p.connected = true;
                // The reply deadline starts when the connect completes, not when the probe began.
                p.deadline = now + std::chrono::milliseconds(options.replyMs);
            } else if (p.connected && ev) {
                const Json::Value reply = readReply(p.fd, p.address);
                finish(i, &reply);
                continue;
            }
            // Covers probes that had no event as well as those that just connected.
            if (now >= p.deadline) finish(i, nullptr);
        }
    }
    for (const Probe& p : inFlight) ::close(p.fd);
}
