#pragma once
#include <span>

#include "PclXlSource.h"

// Bytes held in memory (tests, fuzzing). The bytes must outlive the source.
class PclXlMemorySource : public PclXlSource {
public:
    explicit PclXlMemorySource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    ssize_t read(uint8_t* out, size_t size) override;
    int64_t skip(uint64_t count) override;

private:
    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
};
