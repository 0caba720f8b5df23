#pragma once
// Hands a finished job file to the print monitor the way the printer's port did: under the port
// lock it adds the job's ticket, writes the port file (and the companion PDF), marks the ticket
// printed and waits until the monitor has taken the file, so two jobs never share the port.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/spool/SpoolFolder.h"

class PortHandoff {
public:
    enum Result { kTaken = 0, kFailed = 2, kNotTaken = 3, kInterrupted = 4 };

    PortHandoff(platform::spool::SpoolFolder folder, std::string portFile);

    // jobFile is moved or copied to the port file; companionPdf ("" for none) is copied beside
    // it. On kNotTaken, and on kInterrupted (SIGINT, SIGTERM or SIGHUP came), the ticket, the
    // port file and the companion are removed again.
    Result submit(const std::string& jobFile, const std::string& companionPdf, platform::spool::SpoolJob ticket,
                  std::chrono::milliseconds wait, uint32_t& id, std::string& error);

private:
    bool placeFiles(const std::string& jobFile, const std::string& companionPdf, std::string& error);
    // kTaken, kNotTaken when the wait ran out, kInterrupted.
    Result waitUntilTaken(uint32_t id, std::chrono::milliseconds wait) const;
    void withdraw(uint32_t id) const;

    platform::spool::SpoolFolder m_folder;
    std::string m_portFile;
};
