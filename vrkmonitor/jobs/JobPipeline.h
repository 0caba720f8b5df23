#pragma once
// Normal mode's print-job pipeline: the catcher and the four queue threads, built, linked,
// started, and at shut-down stopped and joined in the order the program always used.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "HttpServer.h"
#include "JobCatch.h"
#include "JobClear.h"
#include "JobConvert.h"
#include "JobRun.h"
#include "core/AppService.h"
#include "core/ModeHooks.h"

class JobPipeline : public AppService {
public:
    using Sender = std::unique_ptr<MThreadQueue<PrintJobPtr>>;

    // The spool folder's queue of the virtual printer feeds the catcher; sender is the send step.
    // Null when the printer's queue cannot be opened (logged).
    static std::unique_ptr<JobPipeline> start(AppContext& context, ChargeWindows windows, Sender sender,
                                              JobCatchConfig catchConfig = {});
    ~JobPipeline() override { stop(); }

    // How long shut-down lets paid jobs already queued for sending go out before it stops the
    // send step anyway.
    static constexpr std::chrono::seconds kSendDrainLimit{120};
    // How often the kept jobs are looked at again while the program runs.
    static constexpr std::chrono::seconds kKeptWatchInterval{60};

    // Stops taking new jobs, lets the send queue empty (bounded), then stops every thread.
    void stop() override;
    void setSendDrainLimit(std::chrono::milliseconds limit) { m_sendDrainLimit = limit; }
    // Starts the look at the kept jobs every `interval` (tests pass milliseconds).
    void watchKept(std::chrono::milliseconds interval);
    JobCatch& catcher() { return *m_catch; }

private:
    JobPipeline() = default;
    void waitForSending();
    void stopWatching();

    std::unique_ptr<JobCatch> m_catch;
    std::unique_ptr<JobRun> m_run;
    Sender m_send;
    std::unique_ptr<JobClear> m_clear;
    std::unique_ptr<JobConvert> m_convert;
    std::unique_ptr<HttpServer> m_server;  // only when the setting produce_print is on
    std::chrono::milliseconds m_sendDrainLimit = kSendDrainLimit;
    std::thread m_watch;
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_watchStop = false;
};

// "uninstall" mode: removes the queues of the printers the setting printer_lists names, then
// resets the spool folder. An empty list does nothing.
void uninstallPrinters(AppContext& context);
