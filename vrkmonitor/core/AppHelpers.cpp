/*
 * Thin helpers over the platform layer for the program folder and the OS name, plus a recursive
 * folder removal.
 */
#include "AppHelpers.h"

#include <filesystem>
#include <system_error>

#include "platform/Folders.h"
#include "platform/SystemInfo.h"

namespace fs = std::filesystem;

std::string getExeDir()
{
    return platform::programDir();
}

bool deleteDirectory(const std::string& path)
{
    std::error_code ec;
    // symlink_status means a symlink that points to a folder is refused, not followed.
    if (path.empty() || !fs::is_directory(fs::symlink_status(path, ec))) return false;
    fs::remove_all(path, ec);
    return !ec && !fs::exists(fs::symlink_status(path, ec));
}

std::string getOsName()
{
    return platform::SystemInfo().osName();
}
