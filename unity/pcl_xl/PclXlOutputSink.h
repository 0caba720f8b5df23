#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// Where the walk writes its statistics lines, and where it counts its errors.
// The flush callback gets the buffered bytes; when the buffer fills up the sink
// calls it and starts again at length 0. After each statistics line the walk
// calls it too and leaves the length to the callback.
struct PclXlOutputSink {
    using Flush = std::function<void(PclXlOutputSink& sink, const char* data, size_t length)>;

    static constexpr size_t kDefaultCapacity = 4096;

    explicit PclXlOutputSink(Flush callback = {}, size_t capacity = kDefaultCapacity);

    // Appends text; does nothing once an error code is set.
    void append(std::string_view text);
    void flush();
    // Records an error: sets the code and raises the count.
    void countError(uint16_t code);

    std::vector<char> buffer;
    size_t length = 0;
    uint16_t errorCode = 0;
    uint16_t errorCount = 0;
    Flush onFlush;
};
