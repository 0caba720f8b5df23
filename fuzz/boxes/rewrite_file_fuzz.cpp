// The per-printer rewrites on a real file in the run's private folder, with a read buffer the
// input picks, so the searched bytes fall across the buffer's edges: the file after the passes
// must equal the same replacements made in memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Files.h"
#include "RunFolder.h"
#include "jobs/PrinterRewrite.h"
#include "toolkit.h"

namespace {

PrinterRewrite::Job jobFrom(uint8_t b)
{
    static const char* const brands[][2] = {{"Fuji Xerox", "workcentre 7855"}, {"Ricoh", "x"},
                                            {"Brother", "MFC-8530DN"},         {"Toshiba", "x"},
                                            {"Sharp", "Sharp 4110"},           {"HP", "x"}};
    PrinterRewrite::Job job;
    job.brand = brands[b % 6][0];
    job.model = brands[b % 6][1];
    job.copies = 1 + (b >> 3) % 4;
    job.collate = b & 0x20;
    job.paperSize = (b & 0x40) ? 2 : 1;
    job.duplex = b & 0x80;
    job.duplexType = (b & 0x10) ? 2 : 1;
    return job;
}

const std::string& filePath()
{
    static const std::string path = fuzzsupport::runFolder("rewrite_file_fuzz") + "/job";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const PrinterRewrite::Job job = jobFrom(data[0]);
    const size_t bufferSize = 1 + data[1] % 64;
    const std::string content(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::string& path = filePath();
    fuzzsupport::writeFile(path, content);
    std::string expected = content;
    for (const auto& [from, to] : PrinterRewrite::rulePasses(job)) {
        expected = fuzzsupport::replaceAll(expected, from, to);
        if (!replaceInFile(path, from, to, bufferSize)) std::abort();
    }
    if (fuzzsupport::readFile(path) != expected) std::abort();
    return 0;
}
