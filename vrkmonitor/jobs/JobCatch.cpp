#include "JobCatch.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "PclXlJob.h"
#include "core/CSettingData.h"
#include "log.h"
#include "platform/Folders.h"
#include "platform/spool/PrinterConfig.h"
#include "platform/spool/SafeFile.h"

namespace spool = platform::spool;

namespace {

const char* const kWaitText = "请稍等，正在处理";
constexpr uint32_t kWriting = spool::kStatusSpooling | spool::kStatusPrinting;  // the port still writes it

void fillDefaults(JobCatchConfig& config)
{
    if (!config.producePrint) config.producePrint = [] { return CSettingData::instance()->getProducePrint() != 0; };
    if (!config.openWait) config.openWait = [](const std::string&) {};
    if (!config.closeWait) config.closeWait = [] {};
}

// The name between the first two double quotes of the document line, else the whole line.
std::string documentNameOf(const std::string& line)
{
    size_t first = line.find('"');
    size_t second = first == std::string::npos ? first : line.find('"', first + 1);
    if (second == std::string::npos) return line;
    return line.substr(first + 1, second - first - 1);
}

int clampCopies(long long copies) { return static_cast<int>(std::clamp<long long>(copies, 1, JobCatch::kMaxCopies)); }

}  // namespace

JobCatch::JobCatch(std::shared_ptr<spool::PrintQueue> queue, UiGateway& ui, JobCatchConfig config,
                   ProduceData& produce)
    : m_queue(std::move(queue)), m_ui(ui), m_config(std::move(config)), m_produce(produce)
{
    fillDefaults(m_config);
}

void JobCatch::stop()
{
    MThread::stop();
    m_queue->stopWaiting();
}

void JobCatch::run()
{
    LOG_INFO("Success to start monitor thread. name = %s", spool::kVirtualPrinterName);
    // A job printed before the monitor started waits for it: take it as if it had just come.
    if (!catchJobs(spool::kChangeAddJob)) return;
    while (running()) {
        unsigned changes = std::exchange(m_pendingChanges, 0u);
        if (changes == 0) changes = m_queue->waitForChange();
        if (changes == 0 || !running() || !catchJobs(changes)) return;
    }
}

bool JobCatch::catchJobs(unsigned changes)
{
    for (spool::SpoolJob& job : jobsToHandle(changes)) {
        Spooled spooled = waitWrittenOut(job);
        if (spooled == Spooled::Stopping) return false;
        if (spooled == Spooled::WrittenOut) handle(job);
    }
    return running();
}

void JobCatch::dropJob(const spool::SpoolJob& job, const char* why)
{
    LOG_WARNING("Job %u dropped: %s.", job.id, why);
    m_queue->deleteJob(job.id);
}

std::vector<spool::SpoolJob> JobCatch::jobsToHandle(unsigned changes)
{
    std::vector<spool::SpoolJob> jobs = m_queue->listJobs(kMaxListed);
    if (jobs.empty()) return {};
    const spool::SpoolJob& newest = jobs.back();
    if (newest.id <= m_lastId) return {};
    bool added = changes & spool::kChangeAddJob;
    bool setPrinting = (changes & spool::kChangeSetJob) && (newest.status & spool::kStatusPrinting);
    if (!added && !setPrinting) {
        if (changes & spool::kChangeSetJob)
            LOG_INFO("Setjob, id=%d, name = %s, Status = %d", static_cast<int>(newest.id), newest.printerName.c_str(),
                     static_cast<int>(newest.status));
        return {};
    }
    // Every job above the last handled one, oldest first: two jobs may share one notification.
    // The port takes one job at a time, so an older job still being written lost its writer
    // (an interrupted qvr-print): waiting for it would hold up every job after it.
    uint32_t last = m_lastId;
    uint32_t newestId = newest.id;
    std::vector<spool::SpoolJob> handled;
    for (spool::SpoolJob& job : jobs) {
        if (job.id <= last) continue;
        // A ticket whose writer is gone would be taken with whatever the port holds now.
        if (job.writerGone) {
            dropJob(job, "its writer ended before the job was taken");
            continue;
        }
        if (job.id != newestId && (job.status & kWriting)) continue;
        handled.push_back(std::move(job));
    }
    return handled;
}

JobCatch::Spooled JobCatch::waitWrittenOut(spool::SpoolJob& job)
{
    for (;;) {
        std::vector<spool::SpoolJob> jobs = m_queue->listJobs(kMaxListed);
        auto it = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.id == job.id; });
        if (!running()) return Spooled::Stopping;
        if (it == jobs.end()) {
            LOG_INFO("Job %u was withdrawn before it was written out.", job.id);
            return Spooled::Dropped;
        }
        job = *it;
        if (job.writerGone && (job.status & kWriting)) {
            dropJob(job, "its writer ended while writing it");
            return Spooled::Dropped;
        }
        if (!(job.status & kWriting)) return Spooled::WrittenOut;
        // The changes taken here are looked at again once this job is done: another job may be among them.
        m_pendingChanges |= m_queue->waitForChangeFor(m_config.spoolPoll);
        if (!running()) return Spooled::Stopping;
    }
}

bool JobCatch::takePortFile(const spool::SpoolJob& spooled, const std::string& jobFile)
{
    const std::string& port = m_config.portFilePath;
    spool::removeFile(jobFile);  // never measure an older file of that name
    if (!spooled.portFile) {
        LOG_ERROR("Job %u names no port file.", spooled.id);
        return false;
    }
    if (!platform::ensurePrivateDir(m_config.jobDir) ||
        !spool::copyFileAtomic(port, jobFile, 0600, spooled.portFile)) {
        LOG_ERROR("Copy %s to %s failed: the port file is gone or belongs to another job.", port.c_str(),
                  jobFile.c_str());
        return false;
    }
    if (!spool::removeFile(port)) LOG_ERROR("Delete %s failed.", port.c_str());
    // The PDF that was printed, when one came with the job.
    std::string companion = spool::companionPdfOfPort(port);
    if (spool::isRegularFile(companion)) {
        if (!spool::copyFileAtomic(companion, spool::companionPdfOfJob(jobFile)))
            LOG_ERROR("Copy %s failed.", companion.c_str());
        spool::removeFile(companion);
    }
    return true;
}

PrintJobPtr JobCatch::newRecord(const spool::SpoolJob& spooled, const std::string& jobFile) const
{
    auto job = std::make_shared<_tagPrintJobInfo>();
    const spool::DeviceSettings& dm = spooled.devMode;
    job->nJobId = static_cast<int>(spooled.id);
    job->strPrinterName = utf8ToWide(spooled.printerName);
    job->strPclPath = jobFile;
    job->strPdfPath = jobFile + ".pdf";
    job->isConverted = false;
    job->isDuplex = dm.duplex != spool::kDuplexSimplex;
    if (job->isDuplex) job->nDuplexType = dm.duplex == spool::kDuplexHorizontal ? 2 : 1;
    LOG_INFO("oJobInfo.isDuplex=%d, pDevMode->dmDuplex=%d", job->isDuplex, dm.duplex);
    job->nCopies = clampCopies(dm.copies);
    job->nPageNums = 1;
    job->nPaperSize = dm.paperSize == spool::kPaperA3 ? 2 : 1;
    job->isColor = dm.color == spool::kColorColor;
    job->isCollate = dm.collate != 0;
    job->nType = 1;
    job->nStatus = kJobNew;
    return job;
}

int JobCatch::pjlCopies(const std::vector<std::string>& pjlLines)
{
    for (const std::string& line : pjlLines) {
        // The line's own command: a job or document name may hold "SET QTY=" too.
        const size_t pjl = line.find("PJL");
        const size_t command = pjl == std::string::npos ? pjl : line.find_first_not_of(" \t", pjl + 3);
        auto commandIs = [&](const char* key) {
            return command != std::string::npos && line.compare(command, std::strlen(key), key) == 0;
        };
        const char* key = commandIs("SET QTY=") ? "SET QTY=" : commandIs("SET COPIES=") ? "SET COPIES=" : nullptr;
        if (!key) continue;
        long long copies = std::strtoll(extractBetween(line, "PJL", key, "\n").c_str(), nullptr, 10);
        return copies > 0 ? clampCopies(copies) : 0;
    }
    return 0;
}

void JobCatch::applySummary(_tagPrintJobInfo& job, const PclXlJobSummary& summary)
{
    if (summary.beginPageCount != 0 && summary.beginSessionCount != 0)
        job.nPageNums = summary.beginPageCount / summary.beginSessionCount;
    job.isColor = summary.color != 0;
    job.nPaperSize = summary.customSize || summary.a3Paper ? 2 : 1;
    job.strDocumentName = ansiToWide(documentNameOf(summary.documentLine.value_or("")));
    if (job.nCopies == 1) {
        int copies = pjlCopies(summary.pjlLines);
        if (copies > 0) job.nCopies = copies;
    }
    job.nBillingPages = billingPages(job.nCopies, job.nPageNums, job.nPaperSize);
}

int JobCatch::billingPages(int copies, int pages, int paperSize)
{
    const long long billing = static_cast<long long>(copies) * pages * (paperSize == 2 ? 2 : 1);
    return static_cast<int>(std::clamp<long long>(billing, INT_MIN, INT_MAX));
}

// Told without waiting: the catcher must go on catching while the box is open.
void JobCatch::reportLostJob()
{
    m_ui.postMessage(kErrorCaption, kMeasureFailedText, MsgIcon::Error);
}

void JobCatch::handle(const spool::SpoolJob& spooled)
{
    m_config.openWait(kWaitText);
    m_queue->pauseJob(spooled.id);
    std::string jobFile = m_config.jobDir + "/QvrPort." + std::to_string(spooled.id);
    bool taken = takePortFile(spooled, jobFile);
    PrintJobPtr job = newRecord(spooled, jobFile);
    m_queue->deleteJob(spooled.id);

    std::unique_ptr<PclXlJobSummary> summary;
    bool measured = taken && parsePclXlFile(jobFile, summary);
    m_config.closeWait();
    // The job is done with either way: its ticket is gone, and a later job must not take its turn.
    m_lastId = spooled.id;
    if (!measured) {
        if (taken) LOG_ERROR("Parser Pxl file %s failed.", jobFile.c_str());
        reportLostJob();
        return;
    }
    applySummary(*job, *summary);
    if (m_config.producePrint()) {
        if (auto order = m_produce.matchJob(*job)) {
            job->isProduce = true;
            job->strOrderId = order->orderid;
        }
    }
    LOG_INFO("Addjob, id=%d, name = %s", job->nJobId, spooled.printerName.c_str());
    for (MThreadQueue<PrintJobPtr>* next : m_next) {
        if (!next->push(job)) LOG_WARNING("Job %d not taken by a queue that is not running.", job->nJobId);
    }
}
