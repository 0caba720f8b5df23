/*
 * The folder's path lives in one function-local string: made once by mkdtemp, with its removal
 * registered through atexit on that same first call.
 */
#include "RunFolder.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace fuzzsupport {

namespace {

std::string& made()
{
    static std::string path;
    return path;
}

void removeFolder()
{
    std::error_code ec;
    // An empty path means no folder was ever made; removal errors at exit are ignored.
    if (!made().empty()) std::filesystem::remove_all(made(), ec);
}

}  // namespace

const std::string& runFolder(const char* name)
{
    if (made().empty()) {
        std::error_code ec;
        const std::string base = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/" + name + ".XXXXXX";
        // mkdtemp fills the six X's in place with a unique suffix; a failure ends the run.
        if (!::mkdtemp(tmpl.data())) std::abort();  // mode 0700
        made() = tmpl;
        std::atexit(removeFolder);
    }
    return made();
}

}  // namespace fuzzsupport
