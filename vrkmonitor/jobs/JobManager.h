#pragma once
// The process-wide job manager: the PDF conversion of caught jobs and the set of job ids that
// have been handed to the printer.
#include <mutex>
#include <set>
#include <string>

#include "core/PrintJobInfo.h"

class JobManager {
public:
    static constexpr int kConvertTimeoutMs = 600 * 1000;

    static JobManager* getInstance();

    // converter: the program run as "converter PCL PDF silent"; default qvr-pcl2pdf beside us.
    explicit JobManager(std::string converter = {}, int timeoutMs = kConvertTimeoutMs);
    virtual ~JobManager() = default;

    // Converts the job's PCL XL file to its PDF path and records on the job whether a usable PDF
    // is there now; returns that.
    bool pcl2pdf(_tagPrintJobInfo& job);

    // True when the id was not in the sent set before (it is now).
    bool markSent(int jobId);
    bool wasSent(int jobId) const;

private:
    std::string m_converter;
    int m_timeoutMs;
    mutable std::mutex m_mutex;
    std::set<int> m_sent;
};
