// replaceInFile on a large file next to a plain copy of the same file, timed in the same iteration.
// Counters: ratio = replace time / copy time; max_rss_MiB shows memory does not follow file size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "toolkit.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = size_t{1} << 20;
const std::string kShort = "@PJL SET QTY=1\n";
const std::string kLong = "@PJL SET COPIES=1\n";


// Printable filler without '@', with the short PJL line every `spacing` bytes; written in 1 MiB steps.
void makeFile(const fs::path& p, size_t size, size_t spacing)
{
    std::mt19937 rng(1);
    std::vector<char> chunk(kMiB);
    FILE* f = std::fopen(p.c_str(), "wb");
    for (size_t written = 0; written < size; written += chunk.size()) {
        for (char& c : chunk) c = static_cast<char>('A' + rng() % 26);
        for (size_t at = (spacing - written % spacing) % spacing; at + kShort.size() <= chunk.size(); at += spacing)
            std::copy(kShort.begin(), kShort.end(), chunk.begin() + static_cast<long>(at));
        std::fwrite(chunk.data(), 1, chunk.size(), f);
    }
    std::fclose(f);
}

// The reference: a read/write copy with the same 1 MiB buffer.
void copyFile(const fs::path& from, const fs::path& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<char> buf(kReplaceBufferSize);
    for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
        if (::write(out, buf.data(), static_cast<size_t>(n)) != n) break;
    ::close(in);
    ::close(out);
}

double secondsOf(auto&& fn)
{
    auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double maxRssMiB()
{
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_ReplaceInFileVsCopy(benchmark::State& state)
{
    BenchFolder dir;
    fs::path src = dir.path / "job.pcl";
    fs::path copy = dir.path / "copy.pcl";
    makeFile(src, static_cast<size_t>(state.range(0)) * kMiB, static_cast<size_t>(state.range(1)));
    double copyTotal = 0, removeTotal = 0, replaceTotal = 0;
    bool toLong = true;
    for (auto _ : state) {
        copyTotal += secondsOf([&] { copyFile(src, copy); });
        removeTotal += secondsOf([&] { fs::remove(copy); });
        double t = secondsOf([&] {
            if (!replaceInFile(src.string(), toLong ? kShort : kLong, toLong ? kLong : kShort))
                state.SkipWithError("replaceInFile failed");
        });
        toLong = !toLong;
        replaceTotal += t;
        state.SetIterationTime(t);
    }
    state.counters["copy_ms"] = copyTotal * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = replaceTotal / copyTotal;
    // Replacing the file also drops the old one, which the plain copy never does.
    state.counters["remove_ms"] = removeTotal * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio_copy_and_remove"] = replaceTotal / (copyTotal + removeTotal);
    state.counters["max_rss_MiB"] = maxRssMiB();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * static_cast<int64_t>(kMiB));
}

// {file size in MiB, spacing of the occurrences in bytes}: few occurrences, then one per 4 KiB.
BENCHMARK(BM_ReplaceInFileVsCopy)
    ->Args({16, 64 << 20})
    ->Args({256, 64 << 20})
    ->Args({256, 4096})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
