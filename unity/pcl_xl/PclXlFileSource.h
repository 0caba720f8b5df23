#pragma once
#include <string>

#include "PclXlSource.h"

// A file, or standard input. Skips are seeks where the file allows them, so
// embedded data of a regular file is never read.
class PclXlFileSource : public PclXlSource {
public:
    PclXlFileSource() = default;
    ~PclXlFileSource() override;
    PclXlFileSource(const PclXlFileSource&) = delete;
    PclXlFileSource& operator=(const PclXlFileSource&) = delete;

    bool open(const std::string& path);
    void useStandardInput();
    bool isOpen() const { return m_fd >= 0; }

    ssize_t read(uint8_t* out, size_t size) override;
    int64_t skip(uint64_t count) override;

private:
    void close();
    bool seekable();
    int64_t skipByReading(uint64_t count);

    int m_fd = -1;
    bool m_owned = false;
    int m_seekable = -1;  // -1 not yet known
};
