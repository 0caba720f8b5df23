// The discovery reply parser on any bytes, and the rewrite rules on any file: the file after the
// rules must equal the same replacements made in memory.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "jobs/BoxProber.h"
#include "jobs/PrinterRewrite.h"

namespace {

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size())
        out.append(s, pos, hit - pos).append(to);
    return out.append(s, pos, std::string::npos);
}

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

std::string tempPath()
{
    static std::string path = [] {
        char tmpl[] = "/tmp/box_fuzz.XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd >= 0) ::close(fd);
        return std::string(tmpl);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BoxProber::parseReply(reinterpret_cast<const char*>(data), size, "127.0.0.1");
    if (size < 1) return 0;

    const PrinterRewrite::Job job = jobFrom(data[0]);
    const std::string content(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string expected = content;
    for (const auto& [from, to] : PrinterRewrite::rulePasses(job)) expected = replaceAll(expected, from, to);

    const std::string path = tempPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    PrinterRewrite::applyRules(path, job);
    std::string got;
    f = std::fopen(path.c_str(), "rb");
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) got.append(buf, n);
    std::fclose(f);
    if (got != expected) std::abort();
    return 0;
}
