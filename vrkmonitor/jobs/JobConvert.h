#pragma once
// The conversion step: beside the charge step, makes each caught job's PDF, then marks the job
// converted so the clean-up may delete its files.
#include "JobManager.h"
#include "MThreadQueue.h"
#include "core/PrintJobInfo.h"

class JobConvert : public MThreadQueue<PrintJobPtr> {
public:
    explicit JobConvert(JobManager& manager = *JobManager::getInstance());
    ~JobConvert() override { stopAndWait(); }

protected:
    int process(PrintJobPtr& job) override;

private:
    JobManager& m_manager;
};
