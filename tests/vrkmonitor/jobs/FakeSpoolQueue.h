/*
 * Fake print queue for catcher tests. The test thread adds jobs, changes them and pushes change
 * masks, while the catcher thread blocks in waitForChange, takes one mask per wake, and then calls
 * listJobs, pauseJob or deleteJob. One mutex guards all state, and one condition variable serves
 * both directions: an announcement wakes the catcher, and the catcher entering its wait wakes
 * waitIdle. After stopWaiting, every current and later wait returns 0.
 */
#pragma once
// An in-memory printer queue with the spool layer's interface: tests add jobs, change their
// status and announce changes; the queue records what the catcher did to its jobs.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/spool/PrintQueue.h"

class FakeSpoolQueue : public platform::spool::PrintQueue {
public:
    using SpoolJob = platform::spool::SpoolJob;

    // Adds a job and announces it (changes 0: silently).
    void addJob(const SpoolJob& job, unsigned changes = platform::spool::kChangeAddJob)
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(job);
        // Jobs stay sorted by id, so listJobs returns them in id order whatever order the tests
        // add them in.
        std::sort(m_jobs.begin(), m_jobs.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        if (changes != 0) announceLocked(changes);
    }
    void announce(unsigned changes)
    {
        std::lock_guard lock(m_mutex);
        announceLocked(changes);
    }
    void setStatus(uint32_t id, uint32_t status)
    {
        std::lock_guard lock(m_mutex);
        for (auto& job : m_jobs)
            if (job.id == id) job.status = status;
    }
    // The process that wrote the job ended.
    void setWriterGone(uint32_t id)
    {
        std::lock_guard lock(m_mutex);
        for (auto& job : m_jobs)
            if (job.id == id) job.writerGone = true;
    }

    unsigned waitForChange() override
    {
        std::unique_lock lock(m_mutex);
        // The flag is set and broadcast before blocking, so waitIdle can see that the catcher has
        // come back to its wait after handling the previous change.
        m_inWait = true;
        m_cond.notify_all();
        m_cond.wait(lock, [this] { return m_stopped || !m_changes.empty(); });
        m_inWait = false;
        // Stop takes priority over pending changes: 0 tells the caller to end even if masks are
        // still queued.
        if (m_stopped) return 0;
        unsigned changes = m_changes.front();
        m_changes.pop_front();
        return changes;
    }
    unsigned waitForChangeFor(std::chrono::milliseconds limit) override
    {
        std::unique_lock lock(m_mutex);
        // Returns 0 on timeout or stop; a mask is consumed only when one arrived within the limit.
        if (!m_cond.wait_for(lock, limit, [this] { return m_stopped || !m_changes.empty(); }) || m_stopped) return 0;
        unsigned changes = m_changes.front();
        m_changes.pop_front();
        return changes;
    }
    std::vector<SpoolJob> listJobs(size_t max) override
    {
        std::lock_guard lock(m_mutex);
        ++m_listCalls;
        // Copies at most max jobs from the front: a max of 0 gives an empty list, and a max above
        // the size gives every job.
        return {m_jobs.begin(), m_jobs.begin() + std::min(max, m_jobs.size())};
    }
    bool pauseJob(uint32_t id) override
    {
        std::lock_guard lock(m_mutex);
        paused.push_back(id);
        return true;
    }
    bool deleteJob(uint32_t id) override
    {
        std::lock_guard lock(m_mutex);
        deleted.push_back(id);
        // Removes every job with this id; the id is recorded in deleted even when nothing matched
        // and false is returned.
        auto it = std::remove_if(m_jobs.begin(), m_jobs.end(), [id](const auto& j) { return j.id == id; });
        bool found = it != m_jobs.end();
        m_jobs.erase(it, m_jobs.end());
        return found;
    }
    void stopWaiting() override
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_cond.notify_all();
    }

    // Blocks until the catcher has taken every announced change and is waiting again.
    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        // Both conditions are needed, because an empty queue alone could mean the catcher has
        // popped the last mask but is still acting on it.
        m_cond.wait(lock, [this] { return m_changes.empty() && m_inWait; });
    }
    int listCalls()
    {
        std::lock_guard lock(m_mutex);
        return m_listCalls;
    }

    std::vector<uint32_t> paused, deleted;  // read after the catcher is idle

private:
    void announceLocked(unsigned changes)
    {
        m_changes.push_back(changes);
        m_cond.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<SpoolJob> m_jobs;
    std::deque<unsigned> m_changes;
    bool m_stopped = false;
    int m_listCalls = 0;
    bool m_inWait = false;
};
