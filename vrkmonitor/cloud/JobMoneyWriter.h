#pragma once
// The job window's writes to the money journal, made as tasks for a background thread: the
// journal's lock is waited for off the GUI thread. Tasks of one window take effect in the order
// they were made: one that runs after a later one did is skipped, as the journal already says more.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "MoneyJournal.h"

class JobMoneyWriter {
public:
    using Fault = MoneyJournal::Fault;
    using Task = std::function<Fault()>;

    JobMoneyWriter(std::shared_ptr<MoneyJournal> journal, std::string keptRoot);

    // Keeps the job's files under the entry's id, then writes the entry. When the entry was not
    // in the journal before and the write fails, the files just kept go again.
    Task put(MoneyJournal::Entry entry, std::string pcl, std::string pdf, bool firstWrite);
    // Removes the entry, and its kept files unless keepFiles (a window still printing from them).
    Task remove(std::string id, bool keepFiles);

private:
    struct Order {
        std::mutex mutex;
        uint64_t made = 0;     // GUI thread
        uint64_t written = 0;  // under mutex
    };
    Task ordered(std::function<Fault()> write);

    std::shared_ptr<MoneyJournal> m_journal;
    std::string m_keptRoot;
    std::shared_ptr<Order> m_order = std::make_shared<Order>();
};
