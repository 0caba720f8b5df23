/*
 * Saves the jobs a fake raw sink received as .prn files. collect remembers per sink how many
 * connections were handled and writes the new ones only once all of them have closed. write names
 * each file by local time and a running count, and writes it under a .part name first, so a .prn
 * file appears only when complete.
 */
#include "JobFolder.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "FakeRawSink.h"

namespace fs = std::filesystem;

JobFolder::JobFolder(fs::path dir) : m_dir(std::move(dir)) {}

bool JobFolder::prepare(std::string& error)
{
    std::error_code ec;
    // The mode is set only on a folder this call created; an existing one keeps its own mode.
    if (fs::create_directories(m_dir, ec)) fs::permissions(m_dir, fs::perms::owner_all, ec);
    if (ec || !fs::is_directory(m_dir)) {
        error = "cannot create the job folder " + m_dir.string() + (ec ? ": " + ec.message() : "");
        return false;
    }
    m_dir = fs::absolute(m_dir, ec);
    return true;
}

std::vector<std::string> JobFolder::collect(fakes::FakeRawSink& sink)
{
    std::vector<std::string> lines;
    size_t& done = m_done[&sink];
    const int count = sink.connectionCount();
    // Only when every connection so far has ended is each job whole.
    if (static_cast<size_t>(count) <= done || !sink.waitClosed(count, 0)) return lines;
    const auto conns = sink.connections();
    for (size_t i = done; i < static_cast<size_t>(count) && i < conns.size(); ++i)
        if (!conns[i].empty()) lines.push_back(write(conns[i], sink.port()));
    done = static_cast<size_t>(count);
    return lines;
}

std::string JobFolder::write(const std::string& bytes, int port)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The running count keeps names unique when several jobs end within the same second.
    const fs::path path = m_dir / ("job-" + std::string(stamp) + "-" + std::to_string(++m_count) + ".prn");
    const fs::path part = path.string() + ".part";
    const std::string where = "port " + std::to_string(port) + ": " + std::to_string(bytes.size()) + " bytes";
    {
        // A umask of 077 makes the new file readable and writable by its owner only.
        const mode_t old = ::umask(077);
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        ::umask(old);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return where + ", cannot write " + part.string();
    }
    std::error_code ec;
    fs::rename(part, path, ec);
    if (ec) return where + ", cannot write " + path.string() + ": " + ec.message();
    return where + " -> " + path.string();
}
