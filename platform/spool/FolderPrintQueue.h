#pragma once
// A printer queue over the spool folder, woken by inotify. A ticket renamed into place under an
// id the queue has not seen is an added job, under a known id a set job; an unlinked one a
// deleted job.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/spool/PrintQueue.h"
#include "platform/spool/SpoolFolder.h"

namespace platform::spool {

class FolderPrintQueue : public PrintQueue {
public:
    ~FolderPrintQueue() override;

    // Opens the queue of the printer in the spool folder; null when the folder cannot be used.
    static std::unique_ptr<FolderPrintQueue> open(const std::string& root, const std::string& printer);

    unsigned waitForChange() override;
    unsigned waitForChangeFor(std::chrono::milliseconds limit) override;
    std::vector<SpoolJob> listJobs(size_t max) override;
    bool pauseJob(uint32_t id) override;
    bool deleteJob(uint32_t id) override;
    void stopWaiting() override;

private:
    FolderPrintQueue(const std::string& root, std::string printer);
    unsigned readEvents();
    // Waits until the deadline (none: without limit).
    unsigned waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline);

    SpoolFolder m_folder;
    std::string m_printer;
    int m_inotify = -1;
    int m_wakeFd = -1;  // eventfd written by stopWaiting
    std::set<uint32_t> m_known;
    std::mutex m_waitMutex;  // one waiter at a time
};

}  // namespace platform::spool
