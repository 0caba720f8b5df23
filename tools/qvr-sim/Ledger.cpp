/*
 * Keeps the simulator's state in one JSON file built from named sections. Parts register Save and
 * Restore callbacks with add, load hands each part its section, and save gathers them all again.
 * The last text read or written is kept in m_written, so save writes only when the new text
 * differs. It writes through a .part file that is fsynced, renamed over the ledger and followed by
 * a sync of the folder. m_mutex guards the parts and m_written.
 */
#include "Ledger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Loops over short writes and retries after EINTR. A write returning 0 counts as failure, so the
// loop cannot spin.
bool writeAll(int fd, const std::string& text)
{
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The rename itself survives a crash of the machine only once its folder is synced.
void syncFolder(const fs::path& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Ledger::Ledger(fs::path dir) : m_file(std::move(dir) / kFileName) {}

void Ledger::add(std::string name, Save save, Restore restore)
{
    std::lock_guard lock(m_mutex);
    m_parts.push_back({std::move(name), std::move(save), std::move(restore)});
}

bool Ledger::load(bool& found, std::string& error)
{
    found = false;
    std::ifstream in(m_file, std::ios::binary);
    if (!in) {
        // Only a file that does not exist counts as a new ledger; one that exists but cannot be
        // opened is an error.
        if (!fs::exists(m_file)) return true;
        error = "cannot read the ledger " + m_file.string();
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    Json::Value root;
    std::string why;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    const std::string all = text.str();
    const bool parsed = reader->parse(all.data(), all.data() + all.size(), &root, &why);
    const std::string fix = " (start with --fresh to begin a new one; this one is then kept as " +
                            m_file.filename().string() + ".old)";
    if (!parsed || !root.isObject()) {
        error = "the ledger " + m_file.string() + " is damaged: " + (parsed ? "not a JSON object" : why) + fix;
        return false;
    }
    std::lock_guard lock(m_mutex);
    // Parts are restored in the order they were added. When a later one fails, the earlier ones
    // have already taken their sections.
    for (const Part& part : m_parts) {
        const Json::Value& section = root[part.name];
        if (section.isNull()) continue;  // a part this ledger did not have yet starts as new
        try {
            if (!section.isObject()) throw std::runtime_error("not an object");
            part.restore(section);
        } catch (const std::exception& e) {
            error = "the ledger " + m_file.string() + " is damaged in \"" + part.name + "\": " + e.what() + fix;
            return false;
        }
    }
    found = true;
    // A save right after load skips the write only when the parts produce byte-identical text.
    m_written = all;
    return true;
}

bool Ledger::setAside(std::string& error)
{
    std::error_code ec;
    if (!fs::exists(m_file, ec)) return true;
    // rename replaces any earlier ledger.json.old.
    fs::rename(m_file, m_file.string() + ".old", ec);
    if (ec) error = "cannot set the ledger " + m_file.string() + " aside: " + ec.message();
    return !ec;
}

bool Ledger::save(std::string& error)
{
    std::lock_guard lock(m_mutex);
    Json::Value root(Json::objectValue);
    for (const Part& part : m_parts) root[part.name] = part.save();
    Json::StreamWriterBuilder builder;
    builder["indentation"] = " ";
    const std::string text = Json::writeString(builder, root) + "\n";
    if (text == m_written) return true;
    if (!write(text, error)) return false;
    m_written = text;
    return true;
}

bool Ledger::write(const std::string& text, std::string& error)
{
    const fs::path part = m_file.string() + ".part";
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot write the ledger " + part.string() + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    // errno is saved before close, which may change it.
    const int saved = errno;
    ::close(fd);
    std::error_code ec;
    if (ok) fs::rename(part, m_file, ec);
    if (!ok || ec) {
        error = "cannot write the ledger " + m_file.string() + ": " + (ok ? ec.message() : std::strerror(saved));
        // On failure the .part file is removed and the previous ledger stays as it was.
        fs::remove(part, ec);
        return false;
    }
    syncFolder(m_file.parent_path());
    return true;
}
