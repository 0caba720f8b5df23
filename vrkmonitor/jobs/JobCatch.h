#pragma once
// The first step of the pipeline: watches the virtual printer's queue, takes each written-out
// job's port file into the private job folder under a name of its own, removes the job from the
// queue, measures the file and hands a new record to each next queue (charge, then conversion).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MThread.h"
#include "MThreadQueue.h"
#include "ProduceData.h"
#include "core/PrintJobInfo.h"
#include "core/UiGateway.h"
#include "platform/spool/PrintQueue.h"
#include "toolkit.h"

struct PclXlJobSummary;

struct JobCatchConfig {
    std::string portFilePath;  // where the printer's port writes each job
    std::string jobDir;        // private folder the jobs are taken into
    std::function<bool()> producePrint;                // default: the setting produce_print
    std::function<void(const std::string&)> openWait;  // the wait window; default: none
    std::function<void()> closeWait;
    // How often a job still spooling is looked at when no change of the queue came (a writer
    // that died sends none).
    std::chrono::milliseconds spoolPoll{200};
};

class JobCatch : public MThread {
public:
    static constexpr size_t kMaxListed = 100;
    static constexpr int kMaxCopies = 9999;
    static constexpr const char* kMeasureFailedText = "打印文件解析失败，无法处理本次打印，请重新打印！";
    static constexpr const char* kErrorCaption = "Qivora - 错误";

    JobCatch(std::shared_ptr<platform::spool::PrintQueue> queue, UiGateway& ui, JobCatchConfig config,
             ProduceData& produce = *ProduceData::getInstance());
    ~JobCatch() override { stopAndWait(); }

    // Called before the thread starts: first the charge step, then the conversion step.
    void addNext(MThreadQueue<PrintJobPtr>* queue) { m_next.push_back(queue); }
    const std::vector<MThreadQueue<PrintJobPtr>*>& nextQueues() const { return m_next; }

    // Also wakes the thread from its wait for a change of the printer's jobs.
    void stop() override;

    uint32_t lastHandledId() const { return m_lastId; }

    // The record's copies, pages, paper, colour, name and billing pages from a measurement.
    static void applySummary(_tagPrintJobInfo& job, const PclXlJobSummary& summary);
    // What a job is billed: copies × pages, twice for A3, bounded to an int.
    static int billingPages(int copies, int pages, int paperSize);
    // The copies a PJL header sets ("SET QTY=", else "SET COPIES="); 0 when it sets none.
    static int pjlCopies(const std::vector<std::string>& pjlLines);

protected:
    void run() override;

private:
    enum class Spooled { WrittenOut, Dropped, Stopping };

    bool running() const { return state() == kRunning; }
    // Handles the jobs the changes call for; false when the thread is stopping.
    bool catchJobs(unsigned changes);
    // Jobs above the last handled id, ascending, when the changes call for handling them.
    std::vector<platform::spool::SpoolJob> jobsToHandle(unsigned changes);
    // Waits while the job spools or prints and refreshes it; a job withdrawn meanwhile, or whose
    // writer ended before it was written out, is dropped. It looks again as soon as the queue
    // changes (the ticket is marked written out), else after the spool poll.
    Spooled waitWrittenOut(platform::spool::SpoolJob& job);
    // Removes the ticket of a job that will never come (its writer is gone), so it waits for nobody.
    void dropJob(const platform::spool::SpoolJob& job, const char* why);
    void handle(const platform::spool::SpoolJob& spooled);
    // Copies the port file when it is the one the ticket was written into.
    bool takePortFile(const platform::spool::SpoolJob& spooled, const std::string& jobFile);
    PrintJobPtr newRecord(const platform::spool::SpoolJob& spooled, const std::string& jobFile) const;
    void reportLostJob();

    std::shared_ptr<platform::spool::PrintQueue> m_queue;
    UiGateway& m_ui;
    JobCatchConfig m_config;
    ProduceData& m_produce;
    std::vector<MThreadQueue<PrintJobPtr>*> m_next;
    std::atomic<uint32_t> m_lastId{0};
    unsigned m_pendingChanges = 0;  // taken while a job spooled, still to be looked at
};
