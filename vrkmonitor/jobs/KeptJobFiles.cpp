#include "KeptJobFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "MoneyJournal.h"
#include "core/PrintJobInfo.h"
#include "log.h"
#include "platform/Folders.h"

namespace fs = std::filesystem;

namespace {

// Entry ids come from a file: only plain names make folders.
bool plainName(const std::string& id)
{
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

bool keepOne(const std::string& from, const std::string& to)
{
    std::error_code ec;
    if (fs::exists(to, ec)) return true;
    const std::string part = to + ".part";
    fs::remove(part, ec);
    fs::create_hard_link(from, part, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    }
    if (ec) return false;
    ::chmod(part.c_str(), 0600);
    fs::rename(part, to, ec);
    return !ec;
}

}  // namespace

KeptJobFiles::KeptJobFiles(std::string root) : m_root(std::move(root)) {}

std::string KeptJobFiles::defaultRoot()
{
    const std::string data = platform::dataDir();
    return data.empty() ? std::string() : data + "/kept-jobs";
}

std::string KeptJobFiles::folderOf(const std::string& id) const
{
    return m_root.empty() || !plainName(id) ? std::string() : m_root + "/" + id;
}

std::optional<KeptJobFiles::Paths> KeptJobFiles::keep(const std::string& id, const std::string& pcl,
                                                      const std::string& pdf) const
{
    const std::string folder = folderOf(id);
    if (folder.empty() || pcl.empty() || !platform::ensurePrivateDir(folder)) return std::nullopt;
    Paths kept;
    if (holds(pcl)) {
        kept = {pcl, pdf};  // a resumed job's files are kept already
        return kept;
    }
    kept.pcl = folder + "/job.pcl";
    if (!keepOne(pcl, kept.pcl)) {
        LOG_ERROR("The job file %s could not be kept in %s.", pcl.c_str(), folder.c_str());
        return std::nullopt;
    }
    std::error_code ec;
    if (!pdf.empty() && fs::exists(pdf, ec) && keepOne(pdf, folder + "/job.pdf")) kept.pdf = folder + "/job.pdf";
    return kept;
}

std::optional<KeptJobFiles::Paths> KeptJobFiles::filesOf(const std::string& id) const
{
    const std::string folder = folderOf(id);
    if (folder.empty()) return std::nullopt;
    std::error_code ec;
    const auto regular = [&ec](const std::string& path) { return fs::symlink_status(path, ec).type() == fs::file_type::regular; };
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory || !regular(folder + "/job.pcl"))
        return std::nullopt;
    Paths kept{folder + "/job.pcl", regular(folder + "/job.pdf") ? folder + "/job.pdf" : std::string()};
    return kept;
}

void KeptJobFiles::drop(const std::string& id) const
{
    const std::string folder = folderOf(id);
    if (folder.empty()) return;
    std::error_code ec;
    fs::remove_all(folder, ec);
}

bool KeptJobFiles::holds(const std::string& path) const
{
    if (m_root.empty() || path.size() <= m_root.size() + 1) return false;
    return path.compare(0, m_root.size(), m_root) == 0 && path[m_root.size()] == '/';
}

bool KeptJobFiles::any() const
{
    std::error_code ec;
    if (m_root.empty() || !fs::is_directory(m_root, ec)) return false;
    for (const auto& e : fs::directory_iterator(m_root, ec))
        if (e.is_directory(ec)) return true;
    return false;
}

void KeptJobFiles::settle(_tagPrintJobInfo& job)
{
    if (job.strMoneyEntry.empty()) return;
    MoneyJournal journal;
    if (auto entry = journal.get(job.strMoneyEntry))
        LOG_INFO("Settled: %s", MoneyJournal::describe(*entry).c_str());
    if (journal.remove(job.strMoneyEntry)) KeptJobFiles().drop(job.strMoneyEntry);
    job.strMoneyEntry.clear();
}
