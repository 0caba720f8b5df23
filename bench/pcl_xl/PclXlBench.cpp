// Speed of the job measurement against a plain buffered read of the same file,
// on two generated streams of 256 MiB or more: one image-heavy, one operator-dense.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "PclXlJob.h"
#include "PclXlStreamBuilder.h"

namespace fs = std::filesystem;
using pxl::StreamBuilder;

namespace {

// 256 << 20 is 268,435,456 bytes; each generated stream is at least this long.
constexpr uint64_t kMinBytes = 256ull << 20;

// A page of a scanned or photo document: the image comes in bands of embedded data.
std::string imagePage(uint32_t seed)
{
    StreamBuilder b;
    b.page(2).raw("");  // a short drawn page first, then the picture page
    b.beginPage().ubyte(2, pxl::kColorSpace).op(pxl::kSetColorSpace).sint16xy(0, 0, pxl::kPoint).op(pxl::kSetCursor);
    b.ubyte(0, pxl::kColorMapping).ubyte(2, pxl::kColorDepth).uint16(4960, pxl::kSourceWidth);
    b.uint16(7016, pxl::kSourceHeight).uint16xy(4960, 7016, pxl::kDestinationSize).op(pxl::kBeginImage);
    for (int band = 0; band < 64; ++band) {
        // Each band's data length falls between 40000 and 69999 bytes; for seed 0 and band 1 that
        // is 40000 + 104729 % 30000 = 54729.
        uint32_t length = 40000 + (seed * 7919 + band * 104729) % 30000;
        // Bands start 110 lines apart, each declaring a block height of 110.
        b.uint16(static_cast<uint16_t>(band * 110), pxl::kStartLine).uint16(110, pxl::kBlockHeight);
        b.ubyte(1, pxl::kCompressMode).op(pxl::kReadImage).embedded(length, static_cast<uint8_t>(band));
    }
    return b.op(pxl::kEndImage).op(pxl::kEndPage).str();
}

// A page of a drawing or a text document: many small operators and attributes.
std::string densePage(uint32_t seed)
{
    StreamBuilder b;
    b.beginPage().ubyte(1, pxl::kColorSpace).op(pxl::kSetColorSpace);
    for (int i = 0; i < 2000; ++i) {
        // x stays below 4000 and y below 6000, so the offsets added below (at most +300 and +200)
        // still fit int16_t.
        int16_t x = static_cast<int16_t>((seed + i * 37) % 4000), y = static_cast<int16_t>((seed * 3 + i * 53) % 6000);
        // The cast wraps, so the gray level cycles through 0 to 255 as i runs to 2000.
        b.ubyte(static_cast<uint8_t>(i), pxl::kGrayLevel).op(0x63);
        b.uint16(static_cast<uint16_t>(1 + i % 9), pxl::kPenWidth).op(pxl::kSetPenWidth).op(pxl::kNewPath);
        b.sint16xy(x, y, pxl::kPoint).op(pxl::kSetCursor).sint16xy(x + 100, y + 40, pxl::kEndPoint).op(pxl::kLinePath);
        b.op(pxl::kPaintPath).uint16box(x, y, x + 300, y + 200, pxl::kBoundingBox).op(pxl::kRectangle);
        b.sint16xy(x, y, pxl::kPoint).op(pxl::kSetCursor).ubyteArray("Quarterly report", pxl::kTextData);
        b.ubyteArray(std::string(16, '\x1c'), 0xAF).op(pxl::kText);
    }
    return b.op(pxl::kEndPage).str();
}

// Writes header, pages and trailer until the file holds at least kMinBytes.
template <class Page>
void writeStream(const fs::path& path, Page page)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    StreamBuilder head;
    head.uel().pjl("PJL SET QTY=1").pjl("PJL XJAFILENAME=\"bench.pdf\"").pjl("PJL ENTER LANGUAGE=PCLXL").header();
    head.beginSession().ubyte(0, pxl::kSourceType).ubyte(1, pxl::kDataOrg).op(0x48);
    out << head.str();
    // Header bytes count toward kMinBytes, so pages fill only the rest.
    uint64_t written = head.size();
    // Whole pages are written until the minimum is reached, so the file usually passes kMinBytes
    // by part of the last page; the trailer then adds a few bytes more.
    for (uint32_t i = 0; written < kMinBytes; ++i) {
        std::string p = page(i);
        out << p;
        written += p.size();
    }
    out << StreamBuilder().op(0x49).op(pxl::kEndSession).uel().str();
}

// folder is declared first, so it exists before the constructor builds paths from it and is
// destroyed last, removing both files.
struct Streams {
    BenchFolder folder;
    fs::path image, dense;

    Streams()
    {
        // An empty path would put the two large files relative to the working directory, so the
        // run stops instead.
        if (folder.path.empty()) std::abort();
        image = folder.path / "image.pxl";
        dense = folder.path / "dense.pxl";
        writeStream(image, imagePage);
        writeStream(dense, densePage);
    }
};

Streams* g_streams = nullptr;
std::map<std::string, double> g_rates;  // bytes per second by benchmark name

long peakRssKiB()
{
    // On Linux ru_maxrss is in KiB and is the peak over the whole process, so it also covers
    // stream generation and every benchmark run before.
    struct rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void record(benchmark::State& state, const fs::path& file)
{
    uint64_t size = fs::file_size(file);
    // Setting bytes processed is what makes the library report the bytes_per_second counter that
    // RateReporter collects.
    state.SetBytesProcessed(static_cast<int64_t>(size * state.iterations()));
    // The shift truncates to whole MiB.
    state.counters["file_MiB"] = static_cast<double>(size >> 20);
    state.counters["peak_rss_MiB"] = static_cast<double>(peakRssKiB()) / 1024;
}

void plainRead(benchmark::State& state, const fs::path* file)
{
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n;
        uint64_t total = 0;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
            // Marking the buffer as used keeps the read loop from being optimised away.
            benchmark::DoNotOptimize(buffer.data());
            total += static_cast<uint64_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    record(state, *file);
}

void parse(benchmark::State& state, const fs::path* file)
{
    for (auto _ : state) {
        std::unique_ptr<PclXlJobSummary> summary;
        if (!parsePclXlFile(file->string(), summary)) state.SkipWithError("the walk failed");
        benchmark::DoNotOptimize(summary);
    }
    record(state, *file);
}

// Keeps each benchmark's rate so the ratios can be printed after the run.
class RateReporter : public benchmark::ConsoleReporter {
public:
    // Rates are stored before the normal console output, keyed by the full benchmark name.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) g_rates[r.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Streams streams;
    g_streams = &streams;
    std::printf("generated %s (%ju MiB) and %s (%ju MiB)\n", streams.image.c_str(),
                static_cast<uintmax_t>(fs::file_size(streams.image) >> 20), streams.dense.c_str(),
                static_cast<uintmax_t>(fs::file_size(streams.dense) >> 20));
    // The pointers passed as the benchmark argument stay valid because streams outlives
    // RunSpecifiedBenchmarks.
    for (auto [name, file] : {std::pair{"image", &streams.image}, std::pair{"dense", &streams.dense}}) {
        benchmark::RegisterBenchmark((std::string("plain_read/") + name).c_str(), plainRead, file)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark((std::string("parsePclXlFile/") + name).c_str(), parse, file)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* name : {"image", "dense"}) {
        // Iterations(3) appends "/iterations:3" to each registered name, so the keys must carry
        // it; operator[] yields 0 for a benchmark that did not run, for example one left out by a
        // filter.
        double read = g_rates[std::string("plain_read/") + name + "/iterations:3"];
        double walk = g_rates[std::string("parsePclXlFile/") + name + "/iterations:3"];
        // Both rates must be present; a walk at 500 MB/s against a read at 2000 MB/s prints a
        // ratio of 0.25.
        if (read > 0 && walk > 0)
            std::printf("%s: walk %.0f MB/s, plain read %.0f MB/s, walk/read %.2f\n", name, walk / 1e6, read / 1e6,
                        walk / read);
    }
    benchmark::Shutdown();
    return 0;
}
