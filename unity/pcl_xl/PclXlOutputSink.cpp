/*
 * Buffers statistics text for a flush callback and keeps the latest error code and an error count,
 * which the walk and its callers check to decide success.
 */
#include "PclXlOutputSink.h"

#include <algorithm>
#include <cstring>

// A capacity of at least one byte lets append always copy something, so its loop ends.
PclXlOutputSink::PclXlOutputSink(Flush callback, size_t capacity)
    : buffer(std::max<size_t>(capacity, 1)), onFlush(std::move(callback))
{
}

void PclXlOutputSink::append(std::string_view text)
{
    while (errorCode == 0 && !text.empty()) {
        length = std::min(length, buffer.size());  // a callback may have left any value
        size_t n = std::min(text.size(), buffer.size() - length);
        std::memcpy(buffer.data() + length, text.data(), n);
        length += n;
        text.remove_prefix(n);
        // A full buffer is handed over and filling restarts at the front; a partly filled one
        // waits for an explicit flush.
        if (length >= buffer.size()) {
            flush();
            length = 0;
        }
    }
}

void PclXlOutputSink::flush()
{
    if (onFlush) onFlush(*this, buffer.data(), length);
}

void PclXlOutputSink::countError(uint16_t code)
{
    // Only the latest code is kept, while the count grows with each error.
    errorCode = code;
    ++errorCount;
}
