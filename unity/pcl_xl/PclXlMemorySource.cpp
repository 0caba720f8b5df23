/*
 * Serves reads and skips from a span by advancing one position; both clamp to the bytes left, so
 * the end shows as a short or zero count.
 */
#include "PclXlMemorySource.h"

#include <algorithm>
#include <cstring>

ssize_t PclXlMemorySource::read(uint8_t* out, size_t size)
{
    size_t n = std::min(size, m_bytes.size() - m_pos);
    if (n) std::memcpy(out, m_bytes.data() + m_pos, n);
    m_pos += n;
    return static_cast<ssize_t>(n);
}

int64_t PclXlMemorySource::skip(uint64_t count)
{
    uint64_t n = std::min<uint64_t>(count, m_bytes.size() - m_pos);
    m_pos += n;
    return static_cast<int64_t>(n);
}
