#pragma once
// Plain descriptor I/O that finishes the job: short writes and interruptions are retried.
#include <cstddef>

namespace platform {

// Writes all size bytes; false on an error (errno tells which).
bool writeAll(int fd, const void* data, size_t size);

}  // namespace platform
