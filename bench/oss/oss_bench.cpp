// Upload of a large file to the loopback object storage (credentials, file digest, signed PUT,
// callback) next to a plain curl PUT of the same file to the same storage, timed in the same
// iteration: counter ratio = plain time / upload time (1.0 is as fast as the plain PUT), with the
// peak memory the upload added (peak_rss_MiB, for two sizes: it should not grow with the file).
// The file's MD5 has to be known before the PUT starts (the credential request, Content-MD5 and
// the callback carry it), and the storage digests what it receives at the same pace, so the best
// the upload can do is ceiling = plain / (plain + digest), the digest timed alone in the same
// iteration; of_ceiling = ratio / ceiling is what the upload's own overhead leaves of that.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchFolder.h"
#include "BenchMeasure.h"
#include "FakeDocumentService.h"
#include "FakeHttpServer.h"
#include "FakeOssStorage.h"
#include "cloud/COss.h"
#include "core/UserData.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMiB = size_t{1} << 20;

BenchFolder& folder()
{
    static BenchFolder f;
    return f;
}

std::string pdfFile(size_t mib)
{
    return folder().patternFile("doc" + std::to_string(mib) + ".pdf", mib, 131);
}

size_t readFile(char* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The reference: curl's own PUT of the file, same buffer size, no signature and no digest.
bool plainPut(const std::string& url, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(fs::file_size(path)));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readFile);
    curl_easy_setopt(curl, CURLOPT_READDATA, file);
    curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 1L << 20);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discard);
    const bool ok = curl_easy_perform(curl) == CURLE_OK;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    std::fclose(file);
    return ok && status == 200;
}

void BM_OssUploadVsPlainPut(benchmark::State& state)
{
    const size_t mib = static_cast<size_t>(state.range(0));
    fakes::FakeHttpServer api;
    fakes::FakeOssStorage storage;
    storage.setKeepBytes(false);
    fakes::FakeDocumentService docs(api, storage);
    _tagPrintJobInfo job;
    job.strPdfPath = pdfFile(mib);
    job.strDocumentName = u"bench.pdf";
    job.nPageNums = 1;
    COss::Options options;
    options.apiBase = api.baseUrl();
    options.endpoint = storage.endpoint();
    double uploadTime = 0, plainTime = 0, digestTime = 0, peakMiB = 0;
    for (auto _ : state) {
        const PeakRss peak;
        auto t0 = Clock::now();
        {
            COss oss("bench", false, options);
            oss.setUserId("1");
            std::string reply;
            if (!oss.upload({}, job, reply)) state.SkipWithError("upload failed");
        }
        uploadTime += secondsOf(Clock::now() - t0);
        peakMiB = std::max(peakMiB, peak.addedMiB());
        t0 = Clock::now();
        if (!plainPut(storage.endpoint() + "/plain/bench.pdf", job.strPdfPath)) state.SkipWithError("plain PUT failed");
        plainTime += secondsOf(Clock::now() - t0);
        t0 = Clock::now();
        if (UserData::md5OfFile(job.strPdfPath).empty()) state.SkipWithError("digest failed");
        digestTime += secondsOf(Clock::now() - t0);
    }
    const double total = static_cast<double>(state.iterations() * mib);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mib * kMiB));
    state.counters["ratio"] = plainTime / uploadTime;
    state.counters["ceiling"] = plainTime / (plainTime + digestTime);
    state.counters["of_ceiling"] = (plainTime / uploadTime) / (plainTime / (plainTime + digestTime));
    state.counters["digest_MiB_s"] = total / digestTime;
    state.counters["upload_MiB_s"] = total / uploadTime;
    state.counters["plain_MiB_s"] = total / plainTime;
    state.counters["peak_rss_MiB"] = peakMiB;
}
BENCHMARK(BM_OssUploadVsPlainPut)->Arg(32)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
