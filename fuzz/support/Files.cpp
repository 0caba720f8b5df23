/*
 * Small file helpers for the fuzz harnesses: whole-file writing and reading that abort when a file
 * cannot be opened, emptying a folder, splitting text at NUL bytes, and replacing every occurrence
 * of a substring.
 */
#include "Files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzzsupport {

void writeFile(const std::string& path, const std::string& content)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

std::string jobFile(const std::string& folder)
{
    const std::string path = folder + "/job.pcl";
    writeFile(path, "\x1b%-12345X@PJL\n");
    return path;
}

std::string readFile(const std::string& path)
{
    std::string got;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::abort();
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) got.append(buf, n);
    std::fclose(f);
    return got;
}

void emptyFolder(const std::string& folder)
{
    std::error_code ec;
    // Errors go to ec and are ignored, so a missing folder yields no entries; the folder itself is
    // kept.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

std::vector<std::string> splitAtNul(const std::string& text)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t nul; (nul = text.find('\0', from)) != std::string::npos; from = nul + 1)
        out.push_back(text.substr(from, nul - from));
    // The piece after the last NUL is always added, so n NULs give n+1 pieces: "a\0b" gives
    // {"a","b"}, and an empty text gives {""}.
    out.push_back(text.substr(from));
    return out;
}

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    size_t pos = 0;
    // The search resumes after each replaced match, so replaced text is not rescanned: replacing
    // "aa" with "b" in "aaa" gives "ba".
    for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size())
        out.append(text, pos, hit - pos).append(to);
    return out.append(text, pos, std::string::npos);
}

}  // namespace fuzzsupport
