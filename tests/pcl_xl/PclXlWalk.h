#pragma once
// Runs the walk over bytes or files and collects what it gives, for comparing
// the results of different buffer sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>

#include "PclXlDisassembler.h"
#include "PclXlMemorySource.h"
#include "TestHome.h"

struct WalkResult {
    uint16_t errorCode = 0;
    uint16_t errorCount = 0;
    PclXlJobSummary summary;
    std::string stats;

    bool operator==(const WalkResult&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const WalkResult& r)
{
    return os << "error " << r.errorCode << " x" << r.errorCount << ", sessions " << r.summary.beginSessionCount
              << ", pages " << r.summary.beginPageCount << ", colour " << int(r.summary.color) << ", custom "
              << int(r.summary.customSize) << ", a3 " << int(r.summary.a3Paper) << ", pjl lines "
              << r.summary.pjlLines.size();
}

// A sink that collects every statistics line.
struct CollectingSink {
    std::string text;
    PclXlOutputSink sink{[this](PclXlOutputSink& s, const char* data, size_t length) {
                             text.append(data, length);
                             s.length = 0;
                         },
                         64};

    WalkResult result(PclXlJobSummary summary) const
    {
        return {sink.errorCode, sink.errorCount, std::move(summary), text};
    }
};

inline WalkResult walkBytes(const std::string& bytes, size_t bufferSize, const std::string& label = "mem")
{
    CollectingSink out;
    PclXlJobSummary summary;
    PclXlMemorySource source(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    disassemblePclXl(out.sink, source, label, summary, bufferSize);
    return out.result(std::move(summary));
}

inline WalkResult walkFile(const std::string& path, size_t bufferSize)
{
    CollectingSink out;
    PclXlJobSummary summary;
    disassemblePclXl(out.sink, path, {}, summary, bufferSize);
    return out.result(std::move(summary));
}

// Buffer sizes that put the buffer's edges everywhere: inside tags, values,
// lengths, PJL lines and embedded data.
constexpr size_t kBufferSizes[] = {1, 2, 3, 5, 7, 16, 61, 4096, 65536};

// Walks the bytes from memory and from a file at every buffer size, expects the
// same result from all of them, and returns it.
inline WalkResult walkSwept(const std::string& bytes, const std::filesystem::path& file)
{
    TestHome::writeFile(file, bytes);
    WalkResult first = walkFile(file.string(), kBufferSizes[0]);
    for (size_t size : kBufferSizes) {
        EXPECT_EQ(walkFile(file.string(), size), first) << "file, buffer " << size;
        EXPECT_EQ(walkBytes(bytes, size, file.string()), first) << "memory, buffer " << size;
    }
    return first;
}
