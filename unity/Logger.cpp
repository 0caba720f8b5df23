/*
 * Writes time-stamped lines to log.txt in the folder given to init and renames it to log_bk.txt
 * once it reaches the rotate size. Each written line is also copied to a bounded queue that
 * queuePop drains. m_mutex guards the file and folder, and m_queueMutex the queue alone, so
 * draining never waits on file writes. Before each line, reopenIfNeeded compares inodes to follow
 * a rename made by another process. An installed sink takes every line instead of the file and the
 * queue.
 */
#include "Logger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

#include "Redact.h"
#include "log.h"
#include "toolkit.h"

namespace {

// Always appending: another process may write the same file.
FILE* openAppend(const std::string& path)
{
    // O_NOFOLLOW refuses a log.txt that is a symbolic link, and a new file is readable and
    // writable only by its owner.
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "a");
    if (!f) ::close(fd);
    return f;
}

unsigned long long inodeOf(FILE* f)
{
    struct stat st {};
    // 0 stands for no file or a failed fstat.
    return f && ::fstat(::fileno(f), &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0;
}

int syslogLevelOf(const char* level)
{
    static const struct {
        const char* tag;
        int value;
    } kLevels[] = {{"[ERROR]", 3}, {"[WARNING]", 2}, {"[INFO]", 1}, {"[DEBUG]", 0}};
    for (const auto& l : kLevels)
        if (std::string_view(level) == l.tag) return l.value;
    // An unknown tag gets 0, the same value as debug.
    return 0;
}

// The message as one bounded, escaped line. Only its beginning is ever formatted into memory,
// whatever size the arguments have.
std::string boundedMessage(const char* format, va_list args)
{
    char buffer[kLogLineBytes + 1];
    // vsnprintf returns the length of the whole message, while the buffer keeps at most
    // kLogLineBytes bytes plus its NUL; n at or below zero means an empty message or a format
    // error.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n <= 0) return {};
    size_t full = static_cast<size_t>(n);
    // Some formats end in a line break of their own; the line's end is the logger's.
    while (full > 0 && full <= kLogLineBytes && (buffer[full - 1] == '\n' || buffer[full - 1] == '\r')) --full;
    // The view never passes the buffer, while full still carries the untruncated length.
    return logLine(std::string_view(buffer, std::min(full, kLogLineBytes)), full);
}

}  // namespace

Logger::~Logger()
{
    // This runs only for instances other than the default one, which is never destroyed.
    if (m_file) std::fclose(m_file);
}

Logger& Logger::instance()
{
    static Logger* logger = new Logger;
    return *logger;
}

bool Logger::init(const std::string& folder)
{
    std::lock_guard lock(m_mutex);
    if (folder.empty()) return false;
    // A later init with any folder keeps the first file and folder and reports success.
    if (m_file) return true;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 && ::mkdir(folder.c_str(), 0700) != 0) return false;
    m_folder = folder;
    while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
    m_file = openAppend(filePath("log.txt"));
    m_inode = inodeOf(m_file);
    return m_file != nullptr;
}

std::string Logger::folder()
{
    std::lock_guard lock(m_mutex);
    return m_folder;
}

bool Logger::reopenIfNeeded()
{
    if (m_file && rotatedElsewhere()) {
        std::fclose(m_file);
        m_file = nullptr;
        m_reopenPending = true;
    }
    // Before a successful init, m_reopenPending is false, so nothing is opened and every line is
    // dropped.
    if (!m_file && m_reopenPending) reopen();
    return m_file != nullptr;
}

void Logger::reopen()
{
    m_file = openAppend(filePath("log.txt"));
    m_inode = inodeOf(m_file);
    if (m_file) m_reopenPending = false;
}

// log.txt is no longer the file this process writes: another process renamed it.
bool Logger::rotatedElsewhere()
{
    struct stat st {};
    // A missing log.txt counts as renamed and not yet recreated; any other stat error keeps
    // writing to the open file.
    if (::stat(filePath("log.txt").c_str(), &st) != 0) return errno == ENOENT;
    return static_cast<unsigned long long>(st.st_ino) != m_inode;
}

void Logger::vmessage(const char* level, const char* format, va_list args)
{
    if (!level || !format) return;
    // The sink is read once, so a concurrent setSink cannot change it in the middle of a line; the
    // sink also gets debug lines and takes no lock here.
    if (Sink sink = m_sink) {
        sink(level, boundedMessage(format, args));
        return;
    }
    std::lock_guard lock(m_mutex);
    if (!reopenIfNeeded()) return;
    // Debug lines never reach the file or the queue. args is formatted at most once on every path,
    // as one va_list allows.
    if (std::string_view(level) == "[DEBUG]") return;

    std::string msg = boundedMessage(format, args);
    std::string line = getLocalTimeString();
    line.append(" ").append(level).append(" ").append(msg).append("\n");
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
    // The rotate size is checked only after each written line.
    rotate();
    // The queued text is the message without its time stamp or level tag.
    if (m_upload) enqueue(level, msg);
}

void Logger::message(const char* level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vmessage(level, format, args);
    va_end(args);
}

void Logger::enqueue(const char* level, const std::string& msg)
{
    LogRecord record{syslogLevelOf(level), static_cast<int64_t>(std::time(nullptr)), msg};
    std::lock_guard lock(m_queueMutex);
    // The oldest records go first. When the new record alone passes the byte limit, the queue is
    // emptied and the record goes in anyway, so no record is refused.
    while (!m_queue.empty() &&
           (m_queue.size() > kMaxQueued || m_queueBytes + record.msg.size() > kMaxQueuedBytes)) {
        m_queueBytes -= m_queue.front().msg.size();
        m_queue.pop_front();
    }
    m_queueBytes += record.msg.size();
    m_queue.push_back(std::move(record));
}

void Logger::rotate()
{
    struct stat st {};
    if (!m_file || ::fstat(::fileno(m_file), &st) != 0 || st.st_size < m_rotateBytes) return;
    // The lock on the file itself: a process that waited for it finds the file renamed and
    // only follows. rename() replaces the backup in one step.
    const int fd = ::fileno(m_file);
    ::flock(fd, LOCK_EX);
    // Only the first holder of the lock renames; a process that gets the lock later skips the
    // rename and just reopens.
    if (!rotatedElsewhere()) std::rename(filePath("log.txt").c_str(), filePath("log_bk.txt").c_str());
    ::flock(fd, LOCK_UN);
    std::fclose(m_file);
    m_file = nullptr;
    // This is set before reopen so that a failed open is retried on the next line.
    m_reopenPending = true;
    reopen();
}

void Logger::blankLine()
{
    std::lock_guard lock(m_mutex);
    if (!reopenIfNeeded()) return;
    // Unlike vmessage, this does not consult the sink and queues nothing.
    std::fputc('\n', m_file);
    std::fflush(m_file);
}

size_t Logger::queueSize()
{
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

size_t Logger::queueBytes()
{
    std::lock_guard lock(m_queueMutex);
    return m_queueBytes;
}

bool Logger::queuePop(LogRecord& record)
{
    return queuePop(record, SIZE_MAX);
}

bool Logger::queuePop(LogRecord& record, size_t maxBytes)
{
    std::lock_guard lock(m_queueMutex);
    // A front record that is too large blocks the records behind it until a larger maxBytes is
    // given.
    if (m_queue.empty() || m_queue.front().msg.size() > maxBytes) return false;
    record = std::move(m_queue.front());
    m_queue.pop_front();
    m_queueBytes -= record.msg.size();
    return true;
}

// Free functions over the default instance.
bool initLog(const std::string& folder) { return Logger::instance().init(folder); }

void logMessage(const char* level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Logger::instance().vmessage(level, format, args);
    va_end(args);
}

void logBlankLine() { Logger::instance().blankLine(); }
void setLogUpload(bool on) { Logger::instance().setUploadEnabled(on); }
void setLogSink(Logger::Sink sink) { Logger::instance().setSink(sink); }
size_t logQueueSize() { return Logger::instance().queueSize(); }
// Takes the oldest record whatever its size; it returns false only when the queue is empty.
bool logQueuePop(LogRecord& record) { return Logger::instance().queuePop(record); }
