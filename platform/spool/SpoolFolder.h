#pragma once
// The per-user spool folder: one JSON ticket per job ("job-<id>.json"), written whole through a
// temporary file and a rename, a counter file for the ids, and one lock file that serialises
// every change. Also home of the lock that keeps the virtual printer's port to one job at a time.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spool/PrintQueue.h"

namespace platform::spool {

class SpoolFolder {
public:
    explicit SpoolFolder(std::string root);

    // "vrk_spool" under the runtime folder, else under the cache folder.
    static std::string defaultRoot();

    const std::string& root() const { return m_root; }
    // Creates the folder (private, 0700) when needed; false when it is not ours or unusable.
    bool open() const;

    // Adds a ticket with a fresh id (the job's id is ignored); returns the id, 0 on failure.
    // A job without a writer is written by this process.
    uint32_t addJob(const SpoolJob& job) const;
    // Replaces the status bits of an existing ticket.
    bool setStatus(uint32_t id, uint32_t status) const;
    // Adds bits to the status of an existing ticket.
    bool addStatus(uint32_t id, uint32_t bits) const;
    // The job is whole in the port file with this identity: status printed, the file tied to it.
    bool markWrittenOut(uint32_t id, const FileStamp& portFile) const;
    bool deleteJob(uint32_t id) const;
    std::optional<SpoolJob> readJob(uint32_t id) const;
    // Jobs of one printer (all printers when printer is empty), ascending id, at most max.
    std::vector<SpoolJob> listJobs(const std::string& printer, size_t max) const;

    // Deletes every ticket of the printer; returns how many went.
    int removePrinter(const std::string& printer) const;
    // Clears what interrupted writers left behind (temporary files); tickets stay.
    bool reset() const;

    std::string ticketPath(uint32_t id) const;
    std::string portLockPath() const;

    // The id of a ticket file name ("job-12.json" -> 12), or 0.
    static uint32_t idOfTicketName(const std::string& name);

    // A ticket's text, and back; nullopt for anything that is not a whole ticket.
    static std::string ticketText(const SpoolJob& job);
    static std::optional<SpoolJob> parseTicket(std::string_view text);

private:
    std::string lockPath() const;
    uint32_t nextId() const;
    bool writeTicket(const SpoolJob& job) const;
    bool update(uint32_t id, const std::function<void(SpoolJob&)>& change) const;
    std::vector<uint32_t> ticketIds() const;

    std::string m_root;
};

}  // namespace platform::spool
