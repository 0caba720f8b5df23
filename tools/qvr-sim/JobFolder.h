#pragma once
// Writes each print job a raw sink received into a file of its own, once the sender has closed
// its connection, so a user can look at the bytes. Empty connections (reachability probes)
// leave no file.
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fakes {
class FakeRawSink;
}

class JobFolder {
public:
    explicit JobFolder(std::filesystem::path dir);

    // Creates the folder (0700 when new); false with a message when it cannot.
    bool prepare(std::string& error);
    const std::filesystem::path& dir() const { return m_dir; }
    // How many jobs were written; a restarted simulator goes on counting.
    unsigned count() const { return m_count; }
    void setCount(unsigned count) { m_count = count; }

    // Writes the jobs of the sink's connections that ended since the last call; one line per
    // job ("port 9100: 1234 bytes -> /dir/job-...prn", or what went wrong).
    std::vector<std::string> collect(fakes::FakeRawSink& sink);

private:
    std::string write(const std::string& bytes, int port);

    std::filesystem::path m_dir;
    std::map<const fakes::FakeRawSink*, size_t> m_done;  // connections already handled, per sink
    unsigned m_count = 0;
};
