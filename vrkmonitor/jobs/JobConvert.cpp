/*
 * Runs the manager's conversion on each job, then marks it converted whatever the outcome.
 */
#include "JobConvert.h"

#include "log.h"

JobConvert::JobConvert(JobManager& manager) : m_manager(manager) {}

int JobConvert::process(PrintJobPtr& job)
{
    if (!job) return 0;
    m_manager.pcl2pdf(*job);
    job->isConverted = true;
    LOG_INFO("pcl2pdf finish.\n");
    return 0;
}
