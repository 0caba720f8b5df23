#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "PclXlSource.h"

// Buffered reading of a source. Results never depend on the buffer size or on
// where a token meets the buffer's edge; every call either delivers all that was
// asked for or reports that the input ended (or failed) first.
class PclXlReader {
public:
    static constexpr size_t kDefaultBufferSize = 64 * 1024;

    PclXlReader(PclXlSource& source, size_t bufferSize = kDefaultBufferSize);

    // One byte; false at the end of the input or on a read error.
    bool next(uint8_t& byte)
    {
        if (m_pos == m_end && !refill()) return false;
        byte = *m_pos++;
        return true;
    }

    // Exactly `size` bytes into `out`; false when the input ends first.
    bool read(uint8_t* out, size_t size)
    {
        if (static_cast<size_t>(m_end - m_pos) < size) return readSlow(out, size);
        std::memcpy(out, m_pos, size);
        m_pos += size;
        return true;
    }

    // Passes over `count` bytes; long runs are skipped in the source, not read.
    bool skip(uint64_t count);

    // Reads up to and including the byte `stop`, handing each run of bytes to `take`.
    // False when the input ended (or failed) before `stop`.
    template <class Take>
    bool readThrough(uint8_t stop, Take&& take)
    {
        for (;;) {
            if (m_pos == m_end && !refill()) return false;
            auto* hit = static_cast<uint8_t*>(std::memchr(m_pos, stop, static_cast<size_t>(m_end - m_pos)));
            uint8_t* until = hit ? hit + 1 : m_end;
            take(m_pos, static_cast<size_t>(until - m_pos));
            m_pos = until;
            if (hit) return true;
        }
    }

    // Bytes consumed so far, skipped ones included.
    uint64_t offset() const { return m_base + static_cast<uint64_t>(m_pos - m_buffer.data()); }
    // True once a read of the source failed (as opposed to ending).
    bool failed() const { return m_failed; }

private:
    bool refill();
    bool readSlow(uint8_t* out, size_t size);

    PclXlSource& m_source;
    std::vector<uint8_t> m_buffer;
    uint8_t* m_pos;
    uint8_t* m_end;
    uint64_t m_base = 0;  // stream offset of m_buffer[0]
    bool m_failed = false;
};
