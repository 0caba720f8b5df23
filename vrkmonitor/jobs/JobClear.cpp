#include "JobClear.h"

#include "JobWaits.h"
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
    if (!job->strPclPath.empty()) {
        spool::removeFile(job->strPclPath);
        spool::removeFile(spool::companionPdfOfJob(job->strPclPath));
    }
    if (!job->strPdfPath.empty()) spool::removeFile(job->strPdfPath);
    job.reset();  // the record goes when its last holder lets it go
    return 0;
}
