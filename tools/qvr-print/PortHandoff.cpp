#include "PortHandoff.h"

#include <cstdio>
#include <filesystem>
#include <thread>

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
    fs::create_directories(fs::path(m_portFile).parent_path(), ec);
    std::string companion = spool::companionPdfOfPort(m_portFile);
    // The companion goes first, so it is in place when the monitor sees the port file; a stale
    // one from an earlier job must never travel with this one.
    bool companionOk = companionPdf.empty() ? spool::removeFile(companion)
                                            : spool::copyFileAtomic(companionPdf, companion, 0600);
    if (!companionOk) return error = "cannot write " + companion, false;
    if (std::rename(jobFile.c_str(), m_portFile.c_str()) != 0 && !spool::copyFileAtomic(jobFile, m_portFile, 0600))
        return error = "cannot write the port file " + m_portFile, false;
    return true;
}

bool PortHandoff::waitUntilTaken(uint32_t id, std::chrono::milliseconds wait) const
{
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (spool::isRegularFile(m_folder.ticketPath(id))) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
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
    ticket.status = spool::kStatusSpooling;
    id = m_folder.addJob(ticket);
    if (id == 0) return error = "cannot add the job to the printer's queue", kFailed;
    if (!placeFiles(jobFile, companionPdf, error)) {
        withdraw(id);
        return kFailed;
    }
    m_folder.setStatus(id, spool::kStatusPrinted);
    if (waitUntilTaken(id, wait)) return kTaken;
    withdraw(id);
    error = "no print monitor took the job; is VrkMonitor running?";
    return kNotTaken;
}
