#pragma once
// A private temporary folder for a benchmark's files, removed with everything in it.
#include <stdlib.h>

#include <filesystem>
#include <string>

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
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
};
