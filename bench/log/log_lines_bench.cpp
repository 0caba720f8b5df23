// Log lines per second from 8 threads through Logger, next to a bare reference in the same
// iteration: the same text formatted and written with fwrite + fflush under one mutex.
// Counters: lines_per_s (Logger), reference_lines_per_s, ratio = Logger time / reference time.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchFolder.h"
#include "Logger.h"
#include "toolkit.h"

namespace fs = std::filesystem;

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 20000;

// Runs body(thread, line) for every line on 8 threads; returns the wall time in seconds.
template <typename Body>
double runThreads(Body body)
{
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLinesPerThread; ++i) body(t, i);
        });
    for (auto& th : threads) th.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_LogLinesEightThreads(benchmark::State& state)
{
    BenchFolder folder;
    const fs::path& dir = folder.path;
    Logger logger;
    logger.init((dir / "log").string());
    const bool upload = state.range(0) != 0;
    logger.setUploadEnabled(upload);
    FILE* ref = std::fopen((dir / "reference.txt").c_str(), "a");
    std::mutex refMutex;
    double logTotal = 0, refTotal = 0;
    for (auto _ : state) {
        double t = runThreads([&](int th, int i) {
            logger.message("[INFO]", "FILE=%s:%d -- job %d line %d sent to 127.0.0.1:9100", "bench.cpp", 42, th, i);
            LogRecord r;
            while (upload && logger.queuePop(r)) {
            }
        });
        refTotal += runThreads([&](int th, int i) {
            char buf[256];
            int n = std::snprintf(buf, sizeof buf, "%s [INFO] FILE=%s:%d -- job %d line %d sent to 127.0.0.1:9100\n",
                                  getLocalTimeString().c_str(), "bench.cpp", 42, th, i);
            std::lock_guard lock(refMutex);
            std::fwrite(buf, 1, static_cast<size_t>(n), ref);
            std::fflush(ref);
        });
        logTotal += t;
        state.SetIterationTime(t);
    }
    std::fclose(ref);
    double lines = static_cast<double>(state.iterations()) * kThreads * kLinesPerThread;
    state.counters["lines_per_s"] = lines / logTotal;
    state.counters["reference_lines_per_s"] = lines / refTotal;
    state.counters["ratio"] = logTotal / refTotal;
}

// Argument: 1 when the upload queue is on (the queue is drained as the uploader would).
BENCHMARK(BM_LogLinesEightThreads)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
