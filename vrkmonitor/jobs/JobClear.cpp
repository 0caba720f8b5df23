#include "JobClear.h"

#include "JobWaits.h"
#include "KeptJobFiles.h"
#include "platform/spool/PrinterConfig.h"
#include "platform/spool/SafeFile.h"

namespace spool = platform::spool;

JobClear::JobClear(WaitClock clock) : m_clock(std::move(clock)) {}

int JobClear::process(PrintJobPtr& job)
{
    if (!job) return 0;
    auto keepGoing = [this] { return running(); };
    if (job->isProduce) sleepWhile(m_clock, kProduceGrace, keepGoing);
    // The conversion reads the job file and the printed PDF, so they go once it has finished. A
    // stop ends the wait: the job folder is emptied at the next start anyway.
    while (!job->isConverted && sleepWhile(m_clock, kConvertPoll, keepGoing)) {
    }
    // Files kept for money not settled go with their journal entry, not here.
    const KeptJobFiles kept;
    auto remove = [&kept](const std::string& path) {
        if (!path.empty() && !kept.holds(path)) spool::removeFile(path);
    };
    if (!job->strPclPath.empty()) {
        remove(job->strPclPath);
        remove(spool::companionPdfOfJob(job->strPclPath));
    }
    remove(job->strPdfPath);
    job.reset();  // the record goes when its last holder lets it go
    return 0;
}
