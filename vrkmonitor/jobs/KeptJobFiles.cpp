#include "KeptJobFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "MoneyJournal.h"
#include "Redact.h"
#include "core/PrintJobInfo.h"
#include "log.h"
#include "platform/Folders.h"

namespace fs = std::filesystem;

namespace {

// The info line on what went names this many, each cut to this many bytes.
constexpr size_t kListedUnnamed = 8;
constexpr size_t kListedNameBytes = 80;

std::mutex claimMutex;
std::set<std::string> claimed;
std::set<std::string> watchTold;

// Entry ids come from a file: only plain names make folders.
bool plainName(const std::string& id)
{
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
}

bool isDirectory(const std::string& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

bool isRegular(const std::string& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// Brings what was written to the path onto the disk: a file's bytes, or a folder's names.
bool syncPath(const std::string& path, bool folder)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Kept under its final name only once its bytes are on the disk: the entry that names it is
// written next, and after a power cut it must not name an empty job.
bool keepOne(const std::string& from, const std::string& to)
{
    if (isRegular(to)) return true;
    std::error_code ec;
    const std::string part = to + ".part";
    fs::remove(part, ec);
    fs::create_hard_link(from, part, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    }
    if (ec || ::chmod(part.c_str(), 0600) != 0 || !syncPath(part, false)) return false;
    fs::rename(part, to, ec);
    return !ec && syncPath(fs::path(to).parent_path().string(), true);
}

// The relative path's first name is a plain name and none of its names leads up.
bool insideFolders(const std::string& relative)
{
    const fs::path rel(relative);
    if (rel.empty() || rel.is_absolute() || !plainName(rel.begin()->string())) return false;
    return std::none_of(rel.begin(), rel.end(), [](const fs::path& part) { return part == ".."; });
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
    // kept-jobs itself is never a link: what is kept or deleted stays inside it.
    if (m_root.empty() || !plainName(id) || !isDirectory(m_root)) return {};
    return m_root + "/" + id;
}

std::optional<KeptJobFiles::Paths> KeptJobFiles::keep(const std::string& id, const std::string& pcl,
                                                      const std::string& pdf) const
{
    if (!platform::ensurePrivateDir(m_root)) return std::nullopt;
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
    // The new folder's name in kept-jobs, too.
    syncPath(m_root, true);
    return kept;
}

std::optional<KeptJobFiles::Paths> KeptJobFiles::filesOf(const std::string& id) const
{
    const std::string folder = folderOf(id);
    if (folder.empty()) return std::nullopt;
    if (!isDirectory(folder) || !isRegular(folder + "/job.pcl")) return std::nullopt;
    Paths kept{folder + "/job.pcl", isRegular(folder + "/job.pdf") ? folder + "/job.pdf" : std::string()};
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
    return path.compare(0, m_root.size(), m_root) == 0 && path[m_root.size()] == '/' &&
           insideFolders(path.substr(m_root.size() + 1));
}

bool KeptJobFiles::any() const
{
    std::error_code ec;
    if (m_root.empty() || !isDirectory(m_root)) return false;
    for (fs::directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec))
        if (isDirectory(it->path().string())) return true;
    return false;
}

void KeptJobFiles::dropUnnamed(MoneyJournal& journal) const
{
    if (m_root.empty() || !isDirectory(m_root)) return;
    // Nothing goes while the journal cannot be read: any of them may be an entry's.
    const std::optional<std::set<std::string>> named = journal.ids();
    if (!named) return;
    std::vector<std::string> unnamed;
    std::error_code ec;
    for (fs::directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only a real folder under a plain name an entry names holds kept files; whatever else
        // lies here (a name no id can have, a file, a link) no entry can ever find.
        if (plainName(name) && named->count(name) && isDirectory(it->path().string())) continue;
        unnamed.push_back(name);
    }
    if (unnamed.empty()) return;
    std::sort(unnamed.begin(), unnamed.end());
    std::string listed;
    for (size_t i = 0; i < unnamed.size(); ++i) {
        fs::remove_all(m_root + "/" + unnamed[i], ec);  // a link goes as a link
        if (i < kListedUnnamed) listed += (i ? ", \"" : "\"") + logExcerpt(unnamed[i], kListedNameBytes) + "\"";
    }
    if (unnamed.size() > kListedUnnamed) listed += " and " + std::to_string(unnamed.size() - kListedUnnamed) + " more";
    LOG_INFO("Removed from the kept job files what no money entry names (%zu): %s", unnamed.size(), listed.c_str());
}

std::string KeptJobFiles::settle(_tagPrintJobInfo& job, MoneyMatter::SendEnd end)
{
    if (job.strMoneyEntry.empty()) return {};
    const std::string id = job.strMoneyEntry;
    job.strMoneyEntry.clear();
    MoneyJournal journal;
    const std::optional<MoneyJournal::Entry> entry = journal.get(id);
    std::optional<MoneyMatter> matter = entry ? MoneyMatter::fromEntry(*entry) : std::nullopt;
    MoneyJournal::Written written;
    bool gone = true;
    std::string words;
    if (matter) {
        for (const MoneyMatter::Action& a : matter->sendEnded(end)) {
            if (a.what == MoneyMatter::Action::Do::WriteEntry) {
                written = journal.put(a.entry);
                gone = false;
            } else if (a.what == MoneyMatter::Action::Do::RemoveEntry) {
                written = journal.remove(id);
                gone = true;
            } else if (a.what == MoneyMatter::Action::Do::Log) {
                LOG_INFO("%s", a.words.c_str());
            }
        }
        words = matter->words();
    } else {
        // No money matter to hear it (an entry of an older kind, or none left): printed or told.
        written = journal.remove(id);
    }
    const std::string what = entry ? MoneyJournal::describe(*entry) : "entry " + id;
    if (!written) {
        // Its files stay with the entry: the next start asks before printing it again.
        LOG_ERROR("The send ended, but the money journal entry %s could not be %s (%s): %s", id.c_str(),
                  gone ? "removed" : "written", MoneyJournal::faultName(written.fault), what.c_str());
        return words;
    }
    // Files go with the entry: while it stays (another trade to watch) they keep the running
    // look reading the journal, and the look that settles it drops them.
    if (gone) {
        KeptJobFiles().drop(id);
        LOG_INFO("Settled: %s", what.c_str());
        return words;
    }
    // Owed still (a job not printed, or another trade to watch): the next look of this run reads it.
    LOG_INFO("The send ended, the entry stays: %s", matter->describe().c_str());
    markWatchTold(id);  // its window showed the codes
    release(id);
    return words;
}

bool KeptJobFiles::claim(const std::string& id)
{
    std::lock_guard lock(claimMutex);
    return claimed.insert(id).second;
}

void KeptJobFiles::release(const std::string& id)
{
    std::lock_guard lock(claimMutex);
    claimed.erase(id);
}

void KeptJobFiles::markWatchTold(const std::string& id)
{
    std::lock_guard lock(claimMutex);
    watchTold.insert(id);
}

bool KeptJobFiles::firstWatchTelling(const std::string& id)
{
    std::lock_guard lock(claimMutex);
    return watchTold.insert(id).second;
}
