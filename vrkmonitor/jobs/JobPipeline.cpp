/*
 * Builds the job pipeline over the virtual printer's spool-folder queue, wires its steps, starts
 * their threads and stops them in order. The catcher hands each job to both m_run and m_convert.
 * m_run passes jobs to the sender, and the sender passes them to the clean-up. A background thread
 * calls m_run->watchKept on an interval until stopWatching. uninstallPrinters removes each
 * configured printer from the spool folder and then resets the folder.
 */
#include "JobPipeline.h"

#include <thread>

#include "core/CSettingData.h"
#include "log.h"
#include "platform/spool/FolderPrintQueue.h"
#include "platform/spool/SpoolFolder.h"

namespace spool = platform::spool;

std::unique_ptr<JobPipeline> JobPipeline::start(AppContext& context, ChargeWindows windows, Sender sender,
                                                JobCatchConfig catchConfig)
{
    std::shared_ptr<spool::PrintQueue> queue =
        spool::FolderPrintQueue::open(spool::SpoolFolder::defaultRoot(), spool::kVirtualPrinterName);
    if (!queue) {
        LOG_ERROR("Open printer %s failed.", spool::kVirtualPrinterName);
        return nullptr;
    }
    catchConfig.portFilePath = context.portFilePath;
    catchConfig.jobDir = context.jobDir;
    std::unique_ptr<JobPipeline> pipeline(new JobPipeline());
    pipeline->m_catch = std::make_unique<JobCatch>(queue, context.ui, std::move(catchConfig));
    pipeline->m_run = std::make_unique<JobRun>(context.ui, std::move(windows));
    pipeline->m_send = std::move(sender);
    pipeline->m_clear = std::make_unique<JobClear>();
    pipeline->m_convert = std::make_unique<JobConvert>();
    // The HTTP server exists only when produce printing is set, and it is given the run step.
    if (CSettingData::instance()->getProducePrint() != 0)
        pipeline->m_server = std::make_unique<HttpServer>(pipeline->m_run.get(), HttpServer::configFromSettings());

    pipeline->m_catch->addNext(pipeline->m_run.get());
    pipeline->m_catch->addNext(pipeline->m_convert.get());
    pipeline->m_run->m_next = pipeline->m_send.get();
    // The sender may be empty, which leaves m_run's next step null and gives the clean-up no
    // feeder.
    if (pipeline->m_send) pipeline->m_send->m_next = pipeline->m_clear.get();

    // The downstream steps start before the catcher, so a caught job is not pushed to a queue that
    // is not yet running.
    pipeline->m_run->start();
    pipeline->m_run->resumeKept();
    if (pipeline->m_send) pipeline->m_send->start();
    pipeline->m_clear->start();
    pipeline->m_convert->start();
    pipeline->m_catch->start();
    pipeline->watchKept(kKeptWatchInterval);
    return pipeline;
}

void JobPipeline::watchKept(std::chrono::milliseconds interval)
{
    // Joins any earlier watcher first, so at most one watcher thread runs.
    stopWatching();
    m_watchStop = false;
    m_watch = std::thread([this, interval] {
        std::unique_lock lock(m_watchMutex);
        while (!m_watchWake.wait_for(lock, interval, [this] { return m_watchStop; })) m_run->watchKept();
    });
}

void JobPipeline::stopWatching()
{
    if (!m_watch.joinable()) return;
    {
        std::lock_guard lock(m_watchMutex);
        // Set under the mutex so the watcher cannot miss it between checking the predicate and
        // starting to wait.
        m_watchStop = true;
    }
    m_watchWake.notify_all();
    m_watch.join();
}

void JobPipeline::stop()
{
    // The server and catcher stop first so no new jobs enter, then the run step stops. The send
    // queue is drained before the sender and the steps after it stop.
    stopWatching();
    if (m_server) m_server->stopAndWait();
    if (m_catch) m_catch->stopAndWait();
    if (m_run) m_run->stopAndWait();
    waitForSending();
    if (m_send) m_send->stopAndWait();
    if (m_clear) m_clear->stopAndWait();
    if (m_convert) m_convert->stopAndWait();
}

void JobPipeline::waitForSending()
{
    // A job leaves the send queue only once it was sent, so an empty queue means nothing paid is
    // left; the entries are paid jobs, which must not be dropped by an orderly stop.
    if (!m_send || m_send->state() != MThread::kRunning) return;
    const auto deadline = std::chrono::steady_clock::now() + m_sendDrainLimit;
    size_t left = m_send->size();
    if (left > 0) LOG_INFO("Waiting for %zu paid job(s) to be sent before stopping.", left);
    // Polls every 50 ms until the queue is empty or m_sendDrainLimit has passed. Any count still
    // left is logged below.
    while (left > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = m_send->size();
    }
    if (left > 0) LOG_WARNING("Stopping with %zu job(s) not sent.", left);
}

void uninstallPrinters(AppContext&)
{
    auto printers = CSettingData::instance()->getPrinterList();
    // An empty printer list returns before the spool folder is opened or reset.
    if (printers.empty()) return;
    spool::SpoolFolder folder(spool::SpoolFolder::defaultRoot());
    if (!folder.open()) {
        LOG_ERROR("Open spool folder %s failed.", folder.root().c_str());
        return;
    }
    for (const auto& [code, printer] : printers) {
        std::string name = wideToUtf8(printer.strDisplay);
        int removed = folder.removePrinter(name);
        LOG_INFO("Removed printer %s (%d jobs).", name.c_str(), removed);
    }
    // Runs after every printer in the list has been removed, whatever counts the removals
    // returned.
    if (!folder.reset()) LOG_ERROR("Reset spool folder %s failed.", folder.root().c_str());
}
