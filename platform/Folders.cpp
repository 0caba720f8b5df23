/*
 * Derives each folder from an XDG variable, taken only when absolute, falling back under the home
 * folder, which comes from $HOME or the password entry; results pass through stripTrailingSlashes,
 * and an unknown base yields "". ensurePrivateDir and claimPrivateDir create missing folders with
 * makeDirs and then check type, owner and mode, claimPrivateDir through a single descriptor.
 * deleteDirectoryContents empties a folder without following links into other places.
 */
#include "platform/Folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace platform {

namespace {

// XDG variables count only when set to an absolute path.
std::string absoluteEnv(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || v[0] != '/') return {};
    return v;
}

std::string stripTrailingSlashes(std::string p)
{
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string joinPath(const std::string& base, const std::string& rel)
{
    // An unknown base stays unknown rather than turning into "/rel" under the root.
    if (base.empty()) return {};
    return stripTrailingSlashes(base + "/" + rel);
}

// $NAME when absolute, else home/fallback.
std::string xdgDir(const char* name, const char* homeRelative)
{
    std::string v = absoluteEnv(name);
    if (!v.empty()) return stripTrailingSlashes(v);
    return joinPath(homeDir(), homeRelative);
}

// The XDG_DOCUMENTS_DIR entry of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string documentsFromUserDirs()
{
    std::ifstream in(xdgDir("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 tests for the key as a prefix of the line.
        if (line.rfind(key, 0) != 0) continue;
        size_t end = line.find('"', key.size());
        if (end == std::string::npos) return {};
        std::string value = line.substr(key.size(), end - key.size());
        // "$HOME/Music" becomes the home folder plus "/Music"; any other relative value is refused
        // below.
        if (value.rfind("$HOME/", 0) == 0) value = joinPath(homeDir(), value.substr(6));
        // "$HOME/" alone means the folder is switched off.
        if (value.empty() || value[0] != '/' || stripTrailingSlashes(value) == homeDir()) return {};
        return stripTrailingSlashes(value);
    }
    return {};
}

// Creates each prefix ending before a '/', then the whole path: "/a/b" makes "/a", then "/a/b";
// the search starts past index 0, so the root itself is never made.
bool makeDirs(const std::string& path)
{
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty()) continue;
        // EEXIST passes even when the name is a file or a link; the callers check the final folder
        // afterwards.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

std::string homeDir()
{
    std::string v = absoluteEnv("HOME");
    if (!v.empty()) return stripTrailingSlashes(v);
    // Buffer for getpwuid_r's strings; an error or no entry for this user gives "".
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir) return {};
    return stripTrailingSlashes(pw.pw_dir);
}

std::string programDir()
{
    std::error_code ec;
    // The link names the running executable's full path; when it cannot be read the result is "".
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

std::string dataDir()
{
    return joinPath(xdgDir("XDG_DATA_HOME", ".local/share"), "VrkTech/VrkMonitor");
}

std::string documentsDir()
{
    std::string v = absoluteEnv("XDG_DOCUMENTS_DIR");
    if (!v.empty()) return stripTrailingSlashes(v);
    v = documentsFromUserDirs();
    if (!v.empty()) return v;
    return joinPath(homeDir(), "Documents");
}

std::string runtimeDir()
{
    return stripTrailingSlashes(absoluteEnv("XDG_RUNTIME_DIR"));
}

std::string cacheDir()
{
    return xdgDir("XDG_CACHE_HOME", ".cache");
}

std::string jobDir()
{
    std::string base = runtimeDir();
    if (base.empty()) base = cacheDir();
    return joinPath(base, "vrk_monitor");
}

std::string portFilePath()
{
    return joinPath(documentsDir(), "QvrPort");
}

bool ensurePrivateDir(const std::string& path)
{
    // A relative path is refused before anything is created.
    if (path.empty() || path[0] != '/') return false;
    std::string dir = stripTrailingSlashes(path);
    if (!makeDirs(dir)) return false;
    struct stat st {};
    // lstat, so a symlink at the final name fails the S_ISDIR test; parent folders are not
    // checked.
    if (::lstat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // Any mode other than exactly 0700, wider or narrower, is set to 0700; a failing chmod fails
    // the call.
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

bool claimPrivateDir(const std::string& path, std::string* why)
{
    auto refuse = [&](const std::string& reason) {
        if (why) *why = path + " " + reason;
        return false;
    };
    if (path.empty() || path[0] != '/') return refuse("is not an absolute path");
    const std::string dir = stripTrailingSlashes(path);
    if (!makeDirs(dir)) return refuse(std::string("cannot be created: ") + std::strerror(errno));
    // The checks and the mode change go through one descriptor, so the folder cannot be swapped
    // between them.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW gives ELOOP for a link at the final name, and O_DIRECTORY gives ENOTDIR for a
    // non-folder.
    if (fd < 0)
        return refuse(errno == ELOOP || errno == ENOTDIR ? "is a link or not a folder"
                                                         : std::string("cannot be opened: ") + std::strerror(errno));
    struct stat st {};
    std::string reason;
    if (::fstat(fd, &st) != 0)
        reason = std::string("cannot be examined: ") + std::strerror(errno);
    else if (st.st_uid != ::geteuid())
        reason = "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    else if (st.st_mode & 077) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        reason = std::string("is open to other users (mode ") + mode + ")";
    } else if ((st.st_mode & 0700) != 0700 && ::fchmod(fd, 0700) != 0)
        reason = std::string("cannot be given mode 0700: ") + std::strerror(errno);
    ::close(fd);
    // Without a reason the claim succeeds; otherwise refuse fills *why and returns false.
    return reason.empty() || refuse(reason);
}

bool deleteDirectoryContents(const std::string& path)
{
    std::error_code ec;
    // symlink_status, so a link to a folder is refused instead of being emptied through.
    if (!fs::is_directory(fs::symlink_status(path, ec))) return false;
    std::vector<fs::path> entries;
    // All entries are listed before any is removed, so removal does not disturb the iteration; a
    // listing error fails before anything is removed.
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return false;
    bool ok = true;
    for (const auto& entry : entries) {
        std::error_code rmEc;
        // One failing entry does not stop the rest from being removed.
        fs::remove_all(entry, rmEc);
        if (rmEc) ok = false;
    }
    // The final emptiness check also catches entries that appeared meanwhile.
    return ok && fs::is_empty(path, ec) && !ec;
}

bool recreateEmptyPrivateDir(const std::string& path)
{
    // Emptying runs only once the folder has passed the private checks.
    return ensurePrivateDir(path) && deleteDirectoryContents(path);
}

}  // namespace platform
