/*
 * Buffers reads from a source and tracks the stream offset across refills and skips. Each refill
 * and each source skip moves the base past the bytes already in the buffer, so offset stays exact.
 */
#include "PclXlReader.h"

#include <algorithm>

PclXlReader::PclXlReader(PclXlSource& source, size_t bufferSize)
    : m_source(source), m_buffer(std::max<size_t>(bufferSize, 1)), m_pos(m_buffer.data()), m_end(m_buffer.data())
{
}

bool PclXlReader::refill()
{
    if (m_failed) return false;
    m_base += static_cast<uint64_t>(m_end - m_buffer.data());
    m_pos = m_end = m_buffer.data();
    ssize_t n = m_source.read(m_buffer.data(), m_buffer.size());
    // A read error sticks: every later refill and skip reports failure.
    if (n < 0) m_failed = true;
    if (n <= 0) return false;
    m_end += n;
    return true;
}

bool PclXlReader::readSlow(uint8_t* out, size_t size)
{
    while (size) {
        if (m_pos == m_end && !refill()) return false;
        size_t n = std::min(size, static_cast<size_t>(m_end - m_pos));
        std::memcpy(out, m_pos, n);
        m_pos += n;
        out += n;
        size -= n;
    }
    return true;
}

bool PclXlReader::skip(uint64_t count)
{
    uint64_t buffered = static_cast<uint64_t>(m_end - m_pos);
    if (count <= buffered) {
        m_pos += count;
        return true;
    }
    count -= buffered;
    m_pos = m_end;
    // A short gap costs less to read through than to seek over.
    while (count < m_buffer.size()) {
        if (count == 0) return true;
        if (!refill()) return false;
        uint64_t n = std::min<uint64_t>(count, static_cast<uint64_t>(m_end - m_pos));
        m_pos += n;
        count -= n;
    }
    if (m_failed) return false;
    m_base += static_cast<uint64_t>(m_end - m_buffer.data());
    m_pos = m_end = m_buffer.data();
    int64_t skipped = m_source.skip(count);
    if (skipped < 0) {
        m_failed = true;
        return false;
    }
    m_base += static_cast<uint64_t>(skipped);
    // A short skip means the input ended inside the gap; the base still moves by what was passed
    // over.
    return static_cast<uint64_t>(skipped) == count;
}
