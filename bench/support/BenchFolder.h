#pragma once
// A private temporary folder for a benchmark's files, removed with everything in it.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

struct BenchFolder {
    std::filesystem::path path;  // empty when no folder could be made
    BenchFolder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vrkbench.XXXXXX").string();
        if (::mkdtemp(tmpl.data())) path = tmpl;
    }
    ~BenchFolder()
    {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    // A file of that many MiB of a repeating byte pattern (byte i is i * step), written once.
    std::string patternFile(const std::string& name, size_t mib, unsigned step) const
    {
        const std::filesystem::path p = path / name;
        if (!std::filesystem::exists(p)) {
            std::vector<char> chunk(size_t{1} << 20);
            for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * step);
            FILE* f = std::fopen(p.c_str(), "wb");
            if (!f) return {};
            for (size_t i = 0; i < mib; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
            std::fclose(f);
        }
        return p.string();
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
};
