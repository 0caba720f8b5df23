/*
 * Runs the external PCL-to-PDF converter for a job and checks what it left behind. It also keeps a
 * mutex-guarded set of job ids marked as sent. getInstance hands out one process-wide instance.
 */
#include "JobManager.h"

#include <fstream>

#include "log.h"
#include "platform/Folders.h"
#include "platform/Process.h"
#include "platform/spool/SafeFile.h"

namespace {

// A regular file (not a link) with a PDF header near its start.
bool isPdf(const std::string& path)
{
    if (!platform::spool::isRegularFile(path)) return false;
    std::ifstream in(path, std::ios::binary);
    // Only the first 1024 bytes are read. gcount trims the buffer for a shorter file, so unread
    // zeros are not searched.
    std::string head(1024, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    return head.find("%PDF-") != std::string::npos;
}

}  // namespace

JobManager* JobManager::getInstance()
{
    // The function-local static is created once on first call, thread-safely, and is never
    // deleted.
    static JobManager* instance = new JobManager();
    return instance;
}

JobManager::JobManager(std::string converter, int timeoutMs)
    : m_converter(converter.empty() ? platform::programDir() + "/qvr-pcl2pdf" : std::move(converter)),
      m_timeoutMs(timeoutMs)
{
}

bool JobManager::pcl2pdf(_tagPrintJobInfo& job)
{
    // Cleared first, so a skipped or failed conversion never leaves an earlier true in place.
    job.hasPdf = false;
    if (job.strPclPath.empty() || job.strPdfPath.empty()) return false;
    auto result = platform::runProcessCapture(m_converter, {job.strPclPath, job.strPdfPath, "silent"}, m_timeoutMs,
                                              4096);
    if (!result.started) {
        LOG_ERROR("Start %s failed, errno %d.", m_converter.c_str(), result.startError);
    } else if (result.timedOut) {
        LOG_ERROR("pcl2pdf of %s stopped after %d ms.", job.strPclPath.c_str(), m_timeoutMs);
    } else if (!result.exited || result.exitCode != 0) {
        LOG_ERROR("pcl2pdf of %s failed (exit %d): %s", job.strPclPath.c_str(), result.exitCode, result.output.c_str());
    } else if (!isPdf(job.strPdfPath)) {
        LOG_ERROR("pcl2pdf of %s left no PDF.", job.strPclPath.c_str());
    } else {
        job.hasPdf = true;
    }
    return job.hasPdf;
}

bool JobManager::markSent(int jobId)
{
    std::lock_guard lock(m_mutex);
    // insert's second is false for an id already present, so only the first mark of an id returns
    // true.
    return m_sent.insert(jobId).second;
}

bool JobManager::wasSent(int jobId) const
{
    std::lock_guard lock(m_mutex);
    return m_sent.count(jobId) != 0;
}
