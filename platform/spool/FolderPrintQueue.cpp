/*
 * Watches one spool folder with inotify and turns ticket renames and unlinks into PrintQueue
 * change flags, while listing, pausing and deleting go straight to SpoolFolder. open records the
 * ids already present in m_known, and readEvents checks each renamed-in id against that set to
 * tell an added job from a set one. waitUntil polls the inotify descriptor together with an
 * eventfd that stopWaiting writes. Because that eventfd is never read back, every later wait
 * returns 0.
 */
#include "platform/spool/FolderPrintQueue.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace platform::spool {

FolderPrintQueue::FolderPrintQueue(const std::string& root, std::string printer)
    : m_folder(root), m_printer(std::move(printer))
{
}

FolderPrintQueue::~FolderPrintQueue()
{
    if (m_inotify >= 0) ::close(m_inotify);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

std::unique_ptr<FolderPrintQueue> FolderPrintQueue::open(const std::string& root, const std::string& printer)
{
    std::unique_ptr<FolderPrintQueue> queue(new FolderPrintQueue(root, printer));
    if (!queue->m_folder.open()) return nullptr;
    queue->m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    queue->m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (queue->m_inotify < 0 || queue->m_wakeFd < 0) return nullptr;
    // Tickets appear by a temporary file being renamed over the final name, so IN_MOVED_TO covers
    // new and rewritten tickets alike, and IN_DELETE catches removeFile's unlink.
    if (::inotify_add_watch(queue->m_inotify, root.c_str(), IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR) < 0)
        return nullptr;
    // Jobs already queued count as known: only what happens from now on is a change.
    for (const SpoolJob& job : queue->m_folder.listJobs({}, SIZE_MAX)) queue->m_known.insert(job.id);
    return queue;
}

unsigned FolderPrintQueue::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    unsigned flags = 0;
    for (;;) {
        ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return flags;  // EAGAIN: drained
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            p += sizeof(inotify_event) + event->len;
            // The kernel dropped events, so which tickets came or changed is unknown; raising both
            // flags makes the caller list the jobs again.
            if (event->mask & IN_Q_OVERFLOW) flags |= kChangeAddJob | kChangeSetJob;
            // Temporary names start with a dot and yield id 0, so their events are ignored; the
            // ticket's printer is not read here.
            uint32_t id = event->len ? SpoolFolder::idOfTicketName(event->name) : 0;
            if (id == 0) continue;
            if (event->mask & IN_MOVED_TO) {
                // insert reports whether the id was new: a first sight is an added job, and a
                // repeated rename is a set job.
                flags |= m_known.insert(id).second ? kChangeAddJob : kChangeSetJob;
            } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                m_known.erase(id);
                flags |= kChangeDeleteJob;
            }
        }
    }
}

unsigned FolderPrintQueue::waitForChange()
{
    return waitUntil(std::nullopt);
}

unsigned FolderPrintQueue::waitForChangeFor(std::chrono::milliseconds limit)
{
    return waitUntil(std::chrono::steady_clock::now() + limit);
}

unsigned FolderPrintQueue::waitUntil(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::lock_guard lock(m_waitMutex);
    for (;;) {
        int timeoutMs = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return 0;
            timeoutMs = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
        }
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_inotify, POLLIN, 0}};
        int rc = ::poll(fds, 2, timeoutMs);
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0 || (fds[0].revents & POLLIN)) return 0;  // stopped (the eventfd stays readable)
        if (rc == 0) return 0;
        unsigned flags = readEvents();
        // Events that yield no flags, such as those for temporary files, send the loop back to
        // poll with the time still left.
        if (flags != 0) return flags;
    }
}

void FolderPrintQueue::stopWaiting()
{
    uint64_t one = 1;
    // The counter is never read back, so the eventfd stays readable for every later poll;
    // m_waitMutex is not taken, so this reaches a waiter blocked in poll.
    [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

std::vector<SpoolJob> FolderPrintQueue::listJobs(size_t max)
{
    std::vector<SpoolJob> jobs = m_folder.listJobs(m_printer, max);
    // writerGone is recomputed on every listing from the writer's liveness and is not stored in
    // the ticket.
    for (SpoolJob& job : jobs) job.writerGone = !job.writer.alive();
    return jobs;
}

bool FolderPrintQueue::pauseJob(uint32_t id) { return m_folder.addStatus(id, kStatusPaused); }

bool FolderPrintQueue::deleteJob(uint32_t id) { return m_folder.deleteJob(id); }

}  // namespace platform::spool
