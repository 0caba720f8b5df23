// Raw sending of a large job to a loopback sink next to a plain socket copy of the same file, timed
// in the same iteration (counter ratio = plain time / send time: 1.0 is as fast as the copy), with
// the peak memory the send added (peak_rss_MiB, for two file sizes); and a discovery scan over a
// /24 of loopback addresses that refuse or never answer (seconds per scan).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "BenchMeasure.h"
#include "FakeRawSink.h"
#include "LoopbackListener.h"
#include "core/ConfigMgr.h"
#include "jobs/CScanDevice.h"
#include "jobs/RawSender.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMiB = size_t{1} << 20;


BenchFolder& folder()
{
    static BenchFolder f;
    return f;
}

// A job file of the size, written once per size.
std::string jobFile(size_t mib)
{
    return folder().patternFile("job" + std::to_string(mib) + ".pcl", mib, 31);
}

// The reference: a blocking socket fed with read() in the sender's chunk size.
bool plainCopy(const std::string& path, int port)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    bool ok = ::connect(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buf(RawSender::kChunkBytes);
    for (ssize_t n; ok && (n = ::read(fd, buf.data(), buf.size())) > 0;)
        for (ssize_t off = 0; ok && off < n;) {
            const ssize_t w = ::send(sock, buf.data() + off, static_cast<size_t>(n - off), MSG_NOSIGNAL);
            ok = w > 0;
            off += w;
        }
    ::close(fd);
    ::close(sock);
    return ok;
}

void BM_SendVsPlainCopy(benchmark::State& state)
{
    const size_t mib = static_cast<size_t>(state.range(0));
    const std::string path = jobFile(mib);
    const RawSender sender;
    double sendTime = 0, plainTime = 0, peakMiB = 0;
    for (auto _ : state) {
        {
            fakes::FakeRawSink sink("127.0.0.1", 0, false);
            const PeakRss peak;
            const auto t0 = Clock::now();
            if (!sender.send("127.0.0.1", sink.port(), path, 1)) state.SkipWithError("send failed");
            sink.waitClosed(1, 60000);
            sendTime += secondsOf(Clock::now() - t0);
            peakMiB = std::max(peakMiB, peak.addedMiB());
        }
        {
            fakes::FakeRawSink sink("127.0.0.1", 0, false);
            const auto t0 = Clock::now();
            if (!plainCopy(path, sink.port())) state.SkipWithError("plain copy failed");
            sink.waitClosed(1, 60000);
            plainTime += secondsOf(Clock::now() - t0);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mib * kMiB));
    state.counters["ratio"] = plainTime / sendTime;
    state.counters["send_MiB_s"] = static_cast<double>(state.iterations() * mib) / sendTime;
    state.counters["plain_MiB_s"] = static_cast<double>(state.iterations() * mib) / plainTime;
    state.counters["peak_rss_MiB"] = peakMiB;
}
BENCHMARK(BM_SendVsPlainCopy)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond)->Iterations(2);

// A config whose discovery range is a loopback /24 on a port nobody answers.
void configureScan(int port)
{
    const fs::path dir = folder().path / "program";
    fs::create_directories(dir / "config");
    std::ofstream(dir / "config" / "config.json")
        << "{\"discovery_subnet\":\"127.1.2.0/24\",\"discovery_port\":" << port << "}";
    ConfigMgr::instance()->init(dir.string());
}

// arg 0: every address refuses; arg 1: every address accepts but never answers.
void BM_DiscoveryScan24(benchmark::State& state)
{
    std::vector<int> silent;
    int port = 0;
    // A port that is free on the first address serves as the scan's port on all of them.
    const int probe = fakes::listenOn("127.1.2.1", 0, port);
    ::close(probe);
    if (state.range(0) == 1)
        for (int host = 1; host <= 255; ++host) {
            int bound = 0;
            const int fd = fakes::listenOn("127.1.2." + std::to_string(host), port, bound, 8);
            if (fd >= 0) silent.push_back(fd);  // never accepted: the handshake completes, no reply comes
        }
    configureScan(port);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        CScanDevice::getInstance()->scan(20);
        total += secondsOf(Clock::now() - t0);
    }
    for (int fd : silent) ::close(fd);
    state.counters["scan_s"] = total / static_cast<double>(state.iterations());
    state.counters["listeners"] = static_cast<double>(silent.size());
}
BENCHMARK(BM_DiscoveryScan24)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
