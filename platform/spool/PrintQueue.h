#pragma once
// What the job catcher needs of a printer queue. Values of the status bits and of the device
// settings are those of the Windows spooler, so the pipeline reads them as the system always did.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/spool/SpoolWriter.h"

namespace platform::spool {

inline constexpr const char* kVirtualPrinterName = "Qivora智能云打印机";

// Job status bits.
inline constexpr uint32_t kStatusPaused = 0x1;
inline constexpr uint32_t kStatusSpooling = 0x8;
inline constexpr uint32_t kStatusPrinting = 0x10;
inline constexpr uint32_t kStatusPrinted = 0x80;

// Device-settings values.
inline constexpr int kDuplexSimplex = 1;
inline constexpr int kDuplexVertical = 2;    // long edge
inline constexpr int kDuplexHorizontal = 3;  // short edge
inline constexpr int kPaperA3 = 8;
inline constexpr int kPaperA4 = 9;
inline constexpr int kColorMonochrome = 1;
inline constexpr int kColorColor = 2;

// Change flags returned by PrintQueue::waitForChange.
inline constexpr unsigned kChangeAddJob = 0x100;
inline constexpr unsigned kChangeSetJob = 0x200;
inline constexpr unsigned kChangeDeleteJob = 0x400;

struct DeviceSettings {
    int copies = 1;
    int duplex = kDuplexSimplex;
    int paperSize = kPaperA4;
    int color = kColorMonochrome;
    int collate = 0;
};

// Which file a job was written into: the port file is replaced by every job, so its identity
// ties it to one ticket.
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned long long size = 0;
    long long modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

struct SpoolJob {
    uint32_t id = 0;
    std::string printerName;
    std::string document;
    uint32_t status = 0;
    DeviceSettings devMode;
    SpoolWriter writer;
    std::optional<FileStamp> portFile;  // set once the job is written out
    bool writerGone = false;            // filled by the queue: its writer ended before the job was taken
};

// One printer's queue.
class PrintQueue {
public:
    virtual ~PrintQueue() = default;

    // Blocks until jobs of the queue were added, set or deleted and returns the change flags;
    // returns 0 at once once stopWaiting() was called.
    virtual unsigned waitForChange() = 0;
    // As waitForChange, but also returns 0 when nothing changed within the limit.
    virtual unsigned waitForChangeFor(std::chrono::milliseconds limit) = 0;
    // The printer's jobs in ascending id order, at most max of them.
    virtual std::vector<SpoolJob> listJobs(size_t max) = 0;
    virtual bool pauseJob(uint32_t id) = 0;
    virtual bool deleteJob(uint32_t id) = 0;
    // Wakes a waiter and makes every later wait return 0. Callable from any thread.
    virtual void stopWaiting() = 0;
};

}  // namespace platform::spool
