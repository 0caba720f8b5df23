// RawSender's send loop and back channel against a loopback printer that follows a script. The
// input: a flags byte (bit 0 short limits, bits 1-2 the passes less one, bit 3 a file past the
// send's chunk size, bit 4 a small receive window for a file within one chunk: past it, the many
// round trips only slow the run), a script length byte (modulo 32), the script,
// then the job file. Each script byte is one step of the printer: op (low 3 bits) and argument:
//  0 read up to arg*256+1 bytes   1 stall arg ms          2 send arg+1 bytes back
//  3 end its sending side         4 reset the connection  5 close early
//  6 stall until the sender gave up (short limits only)    7 read up to arg+1 bytes
// After the script the printer reads to the end and closes, as a printer does.
// A send that says it succeeded had every byte of every pass read by the printer (unless the
// printer ended its own side first: then the contract is what TCP acknowledged); a printer that
// neither stalls long, ends its side, resets nor closes early always gets a succeeded send.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "Alarm.h"
#include "Files.h"
#include "LoopbackListener.h"
#include "RunFolder.h"
#include "jobs/RawSender.h"

namespace {

using namespace std::chrono_literals;

enum Op { Read, Stall, Answer, HalfClose, Reset, CloseEarly, StallOut, ReadSmall };

struct Printer {
    std::string script;
    bool shortLimits = false;
    std::atomic<uint64_t> read{0};
    bool halfClosedEarly = false;  // ended its side before it had read the whole job
    bool rude = false;             // stalled long, reset, ended its side or closed early
    std::promise<void> senderDone;
};

// A listener on 127.0.0.1 at a port the system picks; a small receive window when asked (the
// connection takes it over from the listener when it comes in).
int listenOn(bool smallWindow, int& port)
{
    const int fd = fakes::listenOn("127.0.0.1", 0, port, 1);
    if (fd < 0) std::abort();
    if (smallWindow) {
        const int bytes = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    return fd;
}

// Reads up to `most` bytes; false at the end of data or a broken connection.
bool readSome(int fd, Printer& p, size_t most)
{
    static thread_local char buf[64 * 1024];
    while (most > 0) {
        const ssize_t n = ::recv(fd, buf, std::min(most, sizeof buf), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p.read += static_cast<uint64_t>(n);
        most -= static_cast<size_t>(n);
    }
    return true;
}

void closeWithReset(int fd)
{
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// One step; false when the printer is done with the connection (it closed it).
bool step(int fd, Printer& p, unsigned char b, uint64_t total)
{
    const unsigned arg = b >> 3;
    switch (static_cast<Op>(b & 7)) {
        case Read: return readSome(fd, p, arg * 256 + 1) || true;
        case ReadSmall: return readSome(fd, p, arg + 1) || true;
        case Stall: std::this_thread::sleep_for(std::chrono::milliseconds(arg)); return true;
        case Answer: {
            const std::string back(arg + 1, '@');
            (void)::send(fd, back.data(), back.size(), MSG_NOSIGNAL);
            return true;
        }
        case HalfClose:
            // The sender takes the printer's end as its close and stops waiting for acknowledgements.
            p.rude = true;
            if (p.read < total) p.halfClosedEarly = true;
            ::shutdown(fd, SHUT_WR);
            return true;
        case Reset: p.rude = true; closeWithReset(fd); return false;
        case CloseEarly: p.rude = true; ::close(fd); return false;
        case StallOut:
            if (!p.shortLimits) return true;
            p.rude = true;
            p.senderDone.get_future().wait_for(5s);
            ::close(fd);
            return false;
    }
    return true;
}

void serve(int listener, Printer& p, uint64_t total)
{
    pollfd pfd{listener, POLLIN, 0};
    if (::poll(&pfd, 1, 5000) != 1) return;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    for (unsigned char b : p.script)
        if (!step(fd, p, b, total)) return;
    while (readSome(fd, p, SIZE_MAX)) {
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    fuzzsupport::alarmToFuzzingThread();
    static const std::string file = fuzzsupport::runFolder("raw_sender_fuzz") + "/job.pcl";
    const unsigned char flags = data[0];
    const size_t scriptLen = std::min<size_t>(data[1] % 32, size - 2);
    Printer printer;
    printer.script.assign(reinterpret_cast<const char*>(data) + 2, scriptLen);
    printer.shortLimits = flags & 1;
    std::string job(reinterpret_cast<const char*>(data) + 2 + scriptLen, size - 2 - scriptLen);
    // Past one chunk by the job's own length: the second chunk of a pass starts mid-job.
    if ((flags & 8) && !job.empty()) {
        std::string big;
        big.reserve(RawSender::kChunkBytes + 2 * job.size());
        while (big.size() <= RawSender::kChunkBytes) big += job;
        job = std::move(big);
    }
    fuzzsupport::writeFile(file, job);
    const unsigned passes = 1 + (flags >> 1) % 4;
    const uint64_t total = job.size() * uint64_t{passes};

    int port = 0;
    const int listener = listenOn((flags & 16) && !(flags & 8), port);
    std::thread peer;
    fuzzsupport::withoutAlarm([&] { peer = std::thread([&] { serve(listener, printer, total); }); });

    RawSender sender;
    RawSender::Limits limits;
    if (printer.shortLimits) {
        limits.idle = 60ms;
        limits.base = 150ms;
        limits.perMiB = 50ms;
    } else {
        limits.idle = 10s;
        limits.base = 15s;
    }
    sender.setLimits(limits);
    const bool sent = sender.send("127.0.0.1", port, file, passes);
    printer.senderDone.set_value();
    peer.join();
    ::close(listener);

    if (sent && printer.read != total && !printer.halfClosedEarly) std::abort();
    if (!sent && !printer.rude && !printer.shortLimits) std::abort();
    return 0;
}
