#pragma once
// File operations for folders other processes write into: links are never followed, and a
// file appears under its final name only when it is whole.
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/spool/PrintQueue.h"

namespace platform::spool {

// Writes data to a temporary file beside path and renames it over path.
bool writeFileAtomic(const std::string& path, const std::string& data, mode_t mode = 0600);

// Copies src (a regular file, not a link) to dst the same way; dst is replaced when it exists.
// With expected, src must be that very file, else nothing is copied.
bool copyFileAtomic(const std::string& src, const std::string& dst, mode_t mode = 0600,
                    const std::optional<FileStamp>& expected = std::nullopt);

// The identity of a regular file (links are not followed).
std::optional<FileStamp> stampOf(const std::string& path);

// The whole content of a regular file that is not a link, when it is at most maxBytes long.
std::optional<std::string> readRegularFile(const std::string& path, size_t maxBytes);

// True when path names a regular file (links are not followed).
bool isRegularFile(const std::string& path);

// Removes path when it is there; true when it is gone afterwards.
bool removeFile(const std::string& path);

}  // namespace platform::spool
