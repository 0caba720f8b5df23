/*
 * Hands a written job to the monitor through the port file. submit takes the port lock, adds the
 * job's ticket as spooling, places the companion PDF and then the job file, and records the port
 * file's stamp in the ticket as written out. It then polls until the ticket is gone. A failure
 * after the ticket exists, a timeout or a caught signal goes through withdraw, which removes the
 * ticket and both files, so no half-submitted job is left for the monitor.
 */
#include "PortHandoff.h"

#include <cstdio>
#include <filesystem>
#include <thread>

#include "InterruptGuard.h"
#include "platform/FileLock.h"
#include "platform/spool/PrinterConfig.h"
#include "platform/spool/SafeFile.h"

namespace fs = std::filesystem;
namespace spool = platform::spool;

PortHandoff::PortHandoff(spool::SpoolFolder folder, std::string portFile)
    : m_folder(std::move(folder)), m_portFile(std::move(portFile))
{
}

bool PortHandoff::placeFiles(const std::string& jobFile, const std::string& companionPdf, std::string& error)
{
    std::error_code ec;
    // Errors are ignored here; a missing folder shows up as a failed write below.
    fs::create_directories(fs::path(m_portFile).parent_path(), ec);
    std::string companion = spool::companionPdfOfPort(m_portFile);
    // The companion goes first, so it is in place when the monitor sees the port file; a stale
    // one from an earlier job must never travel with this one.
    bool companionOk = companionPdf.empty() ? spool::removeFile(companion)
                                            : spool::copyFileAtomic(companionPdf, companion, 0600);
    if (!companionOk) return error = "cannot write " + companion, false;
    // A rename is tried first. When it fails, for instance because the spool folder and the port
    // file lie on different file systems, the job is copied instead and the caller unlinks the
    // original.
    if (std::rename(jobFile.c_str(), m_portFile.c_str()) != 0 && !spool::copyFileAtomic(jobFile, m_portFile, 0600))
        return error = "cannot write the port file " + m_portFile, false;
    return true;
}

PortHandoff::Result PortHandoff::waitUntilTaken(uint32_t id, std::chrono::milliseconds wait) const
{
    auto deadline = std::chrono::steady_clock::now() + wait;
    // Polls every 50 ms, and the ticket file vanishing is what counts as taken. A caught signal is
    // checked before the deadline, so it wins over a timeout.
    while (spool::isRegularFile(m_folder.ticketPath(id))) {
        if (InterruptGuard::caught()) return kInterrupted;
        if (std::chrono::steady_clock::now() >= deadline) return kNotTaken;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return kTaken;
}

void PortHandoff::withdraw(uint32_t id) const
{
    m_folder.deleteJob(id);
    spool::removeFile(m_portFile);
    spool::removeFile(spool::companionPdfOfPort(m_portFile));
}

PortHandoff::Result PortHandoff::submit(const std::string& jobFile, const std::string& companionPdf,
                                        spool::SpoolJob ticket, std::chrono::milliseconds wait, uint32_t& id,
                                        std::string& error)
{
    platform::FileLock port;
    if (!m_folder.open() || !port.lock(m_folder.portLockPath()))
        return error = "cannot use the spool folder " + m_folder.root(), kFailed;
    InterruptGuard guard;
    ticket.status = spool::kStatusSpooling;
    id = m_folder.addJob(ticket);
    // An id of 0 means no ticket was added, so there is nothing to withdraw yet.
    if (id == 0) return error = "cannot add the job to the printer's queue", kFailed;
    // why is taken by value, so passing error itself as the reason is safe.
    auto giveUp = [&](Result result, std::string why) {
        withdraw(id);
        error = std::move(why);
        return result;
    };
    if (!placeFiles(jobFile, companionPdf, error)) return giveUp(kFailed, error);
    // The monitor takes the port file only when it is the very file this ticket names.
    std::optional<spool::FileStamp> written = spool::stampOf(m_portFile);
    if (!written || !m_folder.markWrittenOut(id, *written))
        return giveUp(kFailed, "cannot mark the job written out");
    // A signal that came while the files were being placed ends the job without any waiting.
    Result result = InterruptGuard::caught() ? kInterrupted : waitUntilTaken(id, wait);
    if (result == kNotTaken) return giveUp(kNotTaken, "no print monitor took the job; is VrkMonitor running?");
    if (result == kInterrupted) return giveUp(kInterrupted, "interrupted; the job was withdrawn");
    return kTaken;
}
