#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// Where the walk's bytes come from: a file or a block of memory.
class PclXlSource {
public:
    virtual ~PclXlSource() = default;

    // Reads up to `size` bytes into `out`: the number read, 0 at the end, -1 on a read error.
    virtual ssize_t read(uint8_t* out, size_t size) = 0;
    // Passes over `count` bytes without handing them out: the number passed over
    // (fewer than `count` only at the end), -1 on a read error.
    virtual int64_t skip(uint64_t count) = 0;
};
