#pragma once
// Where the programs keep their files. Every path is UTF-8 text without a trailing slash;
// "" means the folder could not be determined (no HOME and no password entry).
#include <string>

namespace platform {

// The user's home: $HOME, else the password database entry.
std::string homeDir();

// Folder of the running executable (from /proc/self/exe).
std::string programDir();

// $XDG_DATA_HOME/VrkTech/VrkMonitor (default ~/.local/share/VrkTech/VrkMonitor).
// Both deliverables use this one function, so they share the stores inside it.
std::string dataDir();

// The XDG documents folder: $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Documents.
std::string documentsDir();

// $XDG_RUNTIME_DIR when set and absolute, else "".
std::string runtimeDir();

// $XDG_CACHE_HOME (default ~/.cache).
std::string cacheDir();

// The per-user job folder "vrk_monitor" under the runtime folder, else under the cache folder.
// Only computed here; create it with ensurePrivateDir.
std::string jobDir();

// documentsDir()/QvrPort: where the virtual printer's port writes each job.
std::string portFilePath();

// Creates the folder and any missing parents with mode 0700, then checks that the folder
// itself is a real directory (not a symlink) owned by this user, tightening its mode to 0700.
bool ensurePrivateDir(const std::string& path);

// A private folder of this user in a place others may write into (such as /tmp): created with
// mode 0700 when missing, else used only when it is a real directory (not a link) owned by this
// user that no one else may enter; a mode narrower than 0700 is widened to it. False, with the
// reason in *why, when it is taken (someone else's, a link, or open to others) or cannot be made.
bool claimPrivateDir(const std::string& path, std::string* why = nullptr);

// Removes everything inside the folder (symlinks are removed, never followed); the folder stays.
// True when the folder is empty afterwards.
bool deleteDirectoryContents(const std::string& path);

// ensurePrivateDir followed by deleteDirectoryContents: a private, empty folder.
bool recreateEmptyPrivateDir(const std::string& path);

}  // namespace platform
