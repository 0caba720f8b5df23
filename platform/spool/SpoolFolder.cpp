/*
 * Keeps job tickets as compact JSON files named by id in one folder and serialises changes through
 * a lock file. addJob, update, deleteJob, removePrinter and reset take the folder lock. update
 * reads a ticket, applies a change and rewrites it whole, and addJob draws its id from nextId,
 * which reconciles the next_id counter with the highest ticket present. readJob and listJobs take
 * no lock and rely on tickets appearing only by rename, dropping any ticket that is oversized,
 * fails to parse or sits under another id's name.
 */
#include "platform/spool/SpoolFolder.h"

#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <sstream>

#include "platform/FileLock.h"
#include "platform/Folders.h"
#include "platform/JsonFields.h"
#include "platform/TextCodec.h"
#include "platform/spool/SafeFile.h"

namespace fs = std::filesystem;

namespace platform::spool {
namespace {

// A ticket file larger than this reads as no ticket at all.
constexpr size_t kMaxTicketBytes = 64 * 1024;
constexpr size_t kMaxCounterBytes = 64;

bool readInt(const Json::Value& v, const char* key, int& out)
{
    const Json::Value* field = jsonfields::member(v, key);
    // A missing field or one that is not an int returns false and leaves out untouched, so the
    // caller's default survives.
    if (!field || !field->isInt()) return false;
    out = field->asInt();
    return true;
}

// Tickets hold UTF-8 only: a name that is not is kept with its bad bytes replaced, so it reads
// back as it was written.
std::string validUtf8(const std::string& text)
{
    std::u16string wide;
    std::string out;
    // Both steps replace rather than reject, so each bad sequence comes out as U+FFFD instead of
    // emptying the text.
    platform::utf8ToUtf16(text, wide, {platform::Malformed::Replace});
    platform::utf16ToUtf8(wide, out, {platform::Malformed::Replace});
    return out;
}

unsigned long long readU64(const Json::Value& v, const char* key)
{
    const Json::Value* field = jsonfields::member(v, key);
    // A missing, negative or non-integer value reads as 0.
    return field && field->isUInt64() ? field->asUInt64() : 0;
}

}  // namespace

SpoolFolder::SpoolFolder(std::string root) : m_root(std::move(root)) {}

std::string SpoolFolder::ticketText(const SpoolJob& job)
{
    Json::Value v(Json::objectValue);
    v["id"] = job.id;
    v["printer"] = validUtf8(job.printerName);
    v["document"] = validUtf8(job.document);
    v["status"] = job.status;
    v["copies"] = job.devMode.copies;
    v["duplex"] = job.devMode.duplex;
    v["paper_size"] = job.devMode.paperSize;
    v["color"] = job.devMode.color;
    v["collate"] = job.devMode.collate;
    v["writer_pid"] = job.writer.pid;
    v["writer_start"] = Json::UInt64(job.writer.startTime);
    // The port_* keys appear only once a job is written out; parseTicket uses the presence of
    // port_inode to tell.
    if (job.portFile) {
        v["port_device"] = Json::UInt64(job.portFile->device);
        v["port_inode"] = Json::UInt64(job.portFile->inode);
        v["port_size"] = Json::UInt64(job.portFile->size);
        v["port_modified_ns"] = Json::Int64(job.portFile->modifiedNs);
    }
    Json::StreamWriterBuilder builder;
    // Empty indentation gives the compact one-line form.
    builder["indentation"] = "";
    return Json::writeString(builder, v);
}

std::optional<SpoolJob> SpoolFolder::parseTicket(std::string_view text)
{
    Json::Value v;
    if (!jsonfields::parseObject(text, v)) return std::nullopt;
    const Json::Value* id = jsonfields::member(v, "id");
    const Json::Value* status = jsonfields::member(v, "status");
    const Json::Value* printer = jsonfields::member(v, "printer");
    // id, status and printer are required, and a ticket without any one of them is rejected.
    if (!id || !id->isUInt() || !status || !status->isUInt() || !printer || !printer->isString())
        return std::nullopt;
    SpoolJob job;
    job.id = id->asUInt();
    job.status = status->asUInt();
    job.printerName = validUtf8(printer->asString());
    job.document = validUtf8(jsonfields::text(v, "document"));
    DeviceSettings& d = job.devMode;
    // All five device settings must be present as ints; a single missing one rejects the whole
    // ticket rather than falling back to a default.
    if (!readInt(v, "copies", d.copies) || !readInt(v, "duplex", d.duplex) || !readInt(v, "paper_size", d.paperSize) ||
        !readInt(v, "color", d.color) || !readInt(v, "collate", d.collate))
        return std::nullopt;
    // A ticket without its writer counts as one whose writer is gone.
    readInt(v, "writer_pid", job.writer.pid);
    job.writer.startTime = readU64(v, "writer_start");
    // The key's presence alone decides; a port field that is absent or of another type becomes 0.
    if (jsonfields::member(v, "port_inode")) {
        const Json::Value* modified = jsonfields::member(v, "port_modified_ns");
        job.portFile = FileStamp{readU64(v, "port_device"), readU64(v, "port_inode"), readU64(v, "port_size"),
                                 modified && modified->isInt64() ? modified->asInt64() : 0};
    }
    return job;
}

std::string SpoolFolder::defaultRoot()
{
    std::string base = platform::runtimeDir();
    if (base.empty()) base = platform::cacheDir();
    // Empty when neither folder is known, and open() then refuses the empty root.
    return base.empty() ? std::string() : base + "/vrk_spool";
}

bool SpoolFolder::open() const { return !m_root.empty() && platform::ensurePrivateDir(m_root); }

std::string SpoolFolder::ticketPath(uint32_t id) const { return m_root + "/job-" + std::to_string(id) + ".json"; }

std::string SpoolFolder::portLockPath() const { return m_root + "/port.lock"; }

std::string SpoolFolder::lockPath() const { return m_root + "/spool.lock"; }

uint32_t SpoolFolder::idOfTicketName(const std::string& name)
{
    static const std::string prefix = "job-", suffix = ".json";
    // The size test rejects "job-.json" (9 characters, no digits).
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const char* first = name.data() + prefix.size();
    const char* last = name.data() + name.size() - suffix.size();
    if (*first < '1' || *first > '9') return 0;  // no sign, no leading zeros
    uint32_t id = 0;
    // from_chars fails on values past 4294967295, and end != last catches trailing text:
    // "job-12.json" gives 12, while "job-12a.json" and "job-4294967296.json" give 0.
    auto [end, ec] = std::from_chars(first, last, id);
    return ec == std::errc() && end == last ? id : 0;
}

std::vector<uint32_t> SpoolFolder::ticketIds() const
{
    std::vector<uint32_t> ids;
    std::error_code ec;
    // A directory error ends the walk quietly, keeping the ids found so far.
    for (fs::directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec)) {
        uint32_t id = idOfTicketName(it->path().filename().string());
        if (id != 0) ids.push_back(id);
    }
    // Sorting makes listJobs return ascending ids and makes back() the highest id for nextId.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Called with the folder lock held. A lost or damaged counter restarts above the highest ticket.
uint32_t SpoolFolder::nextId() const
{
    std::string counterPath = m_root + "/next_id";
    uint32_t id = 0;
    if (auto text = readRegularFile(counterPath, kMaxCounterBytes)) {
        // next_id holds the next id to hand out; unparsable text leaves id at 0.
        std::from_chars(text->data(), text->data() + text->size(), id);
    }
    std::vector<uint32_t> ids = ticketIds();
    // The counter never falls behind existing tickets: a counter of 7 with tickets up to 9 gives
    // id 10 and stores 11.
    if (!ids.empty() && id <= ids.back()) id = ids.back() + 1;
    if (id == 0) id = 1;  // first job, or the counter wrapped
    // When the counter cannot be advanced, no id is handed out, so two jobs cannot receive the
    // same one.
    if (!writeFileAtomic(counterPath, std::to_string(id + 1))) return 0;
    return id;
}

bool SpoolFolder::writeTicket(const SpoolJob& job) const
{
    return writeFileAtomic(ticketPath(job.id), ticketText(job));
}

uint32_t SpoolFolder::addJob(const SpoolJob& job) const
{
    platform::FileLock lock;
    // The lock spans nextId and the ticket write, so concurrent processes cannot draw the same id.
    if (!lock.lock(lockPath())) return 0;
    SpoolJob ticket = job;
    // A pid of 0 means no writer was given.
    if (ticket.writer.pid == 0) ticket.writer = SpoolWriter::self();
    ticket.id = nextId();
    if (ticket.id == 0 || !writeTicket(ticket)) return 0;
    return ticket.id;
}

bool SpoolFolder::update(uint32_t id, const std::function<void(SpoolJob&)>& change) const
{
    platform::FileLock lock;
    if (!lock.lock(lockPath())) return false;
    auto job = readJob(id);
    if (!job) return false;
    change(*job);
    // Read, change and write all happen under the lock, so concurrent updates cannot overwrite
    // each other's change. A missing or unreadable ticket returns false without calling change.
    return writeTicket(*job);
}

bool SpoolFolder::setStatus(uint32_t id, uint32_t status) const
{
    return update(id, [status](SpoolJob& job) { job.status = status; });
}

bool SpoolFolder::addStatus(uint32_t id, uint32_t bits) const
{
    return update(id, [bits](SpoolJob& job) { job.status |= bits; });
}

bool SpoolFolder::markWrittenOut(uint32_t id, const FileStamp& portFile) const
{
    return update(id, [&](SpoolJob& job) {
        // This replaces all status bits, so a paused bit set earlier is dropped.
        job.status = kStatusPrinted;
        job.portFile = portFile;
    });
}

bool SpoolFolder::deleteJob(uint32_t id) const
{
    platform::FileLock lock;
    if (!lock.lock(lockPath())) return false;
    // Unlike removeFile, an absent ticket counts as a failure here, and a link or directory under
    // the ticket name is left alone.
    if (!isRegularFile(ticketPath(id))) return false;
    return removeFile(ticketPath(id));
}

std::optional<SpoolJob> SpoolFolder::readJob(uint32_t id) const
{
    auto text = readRegularFile(ticketPath(id), kMaxTicketBytes);
    if (!text) return std::nullopt;
    auto job = parseTicket(*text);
    if (!job || job->id != id) return std::nullopt;  // a ticket must sit under its own name
    return job;
}

std::vector<SpoolJob> SpoolFolder::listJobs(const std::string& printer, size_t max) const
{
    std::vector<SpoolJob> jobs;
    for (uint32_t id : ticketIds()) {
        // max counts the jobs kept, not the tickets read, and a max of 0 returns none.
        if (jobs.size() >= max) break;
        auto job = readJob(id);
        if (job && (printer.empty() || job->printerName == printer)) jobs.push_back(std::move(*job));
    }
    return jobs;
}

int SpoolFolder::removePrinter(const std::string& printer) const
{
    platform::FileLock lock;
    // An empty printer returns 0 before the lock is taken, so it never matches every ticket.
    if (printer.empty() || !lock.lock(lockPath())) return 0;
    int removed = 0;
    for (uint32_t id : ticketIds()) {
        auto job = readJob(id);
        if (job && job->printerName == printer && removeFile(ticketPath(id))) ++removed;
    }
    return removed;
}

bool SpoolFolder::reset() const
{
    platform::FileLock lock;
    if (!lock.lock(lockPath())) return false;
    bool ok = true;
    std::error_code ec;
    for (fs::directory_iterator it(m_root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // This matches tempNameFor's form, a leading dot plus ".tmp-"; ticket and counter names
        // never start with a dot.
        if (name.rfind('.', 0) == 0 && name.find(".tmp-") != std::string::npos) ok = removeFile(it->path()) && ok;
    }
    // Returns false when any removal or the directory walk failed, although every removal is still
    // tried.
    return ok && !ec;
}

}  // namespace platform::spool
