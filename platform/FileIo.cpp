/*
 * Loops write over the remaining bytes, advancing past each partial write and retrying calls
 * interrupted by a signal.
 */
#include "platform/FileIo.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure too, so the loop cannot spin.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace platform
