#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include "LogRecord.h"

// The process-wide text log: log.txt with one older generation log_bk.txt,
// and an in-memory queue of lines for the remote uploader. Several processes (one per mode)
// may share the folder: every line is appended, and a rotation done by one of them is
// followed by the others instead of being repeated.
class Logger {
public:
    static constexpr long kRotateBytes = 10485760;
    static constexpr size_t kMaxQueued = 1000;
    // Every line is at most about kLogLineBytes (Redact.h); the upload queue holds at most this
    // much text besides its count, so a burst of long lines cannot fill the memory.
    static constexpr size_t kMaxQueuedBytes = 1u << 20;

    explicit Logger(long rotateBytes = kRotateBytes) : m_rotateBytes(rotateBytes) {}
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // The default instance; created on first use and never destroyed, so
    // threads that log during exit never touch a dead object.
    static Logger& instance();

    bool init(const std::string& folder);
    void vmessage(const char* level, const char* format, va_list args);
    void message(const char* level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void blankLine();

    // Programs with a log of their own (the Qt ones) take every line, debug included, instead
    // of log.txt, so each program has one writer. Null restores log.txt.
    using Sink = void (*)(const char* level, const std::string& message);
    void setSink(Sink sink) { m_sink = sink; }

    void setUploadEnabled(bool on) { m_upload = on; }
    bool uploadEnabled() const { return m_upload; }
    size_t queueSize();
    size_t queueBytes();
    bool queuePop(LogRecord& record);
    // The oldest record, unless its text is larger than maxBytes (it stays queued then).
    bool queuePop(LogRecord& record, size_t maxBytes);

    std::string folder();

private:
    void rotate();
    bool reopenIfNeeded();
    bool rotatedElsewhere();
    void reopen();
    std::string filePath(const char* name) const { return m_folder + "/" + name; }
    void enqueue(const char* level, const std::string& msg);

    const long m_rotateBytes;
    std::recursive_mutex m_mutex;
    std::string m_folder;
    FILE* m_file = nullptr;
    bool m_reopenPending = false;  // a reopen after rotation failed; try again on the next line
    unsigned long long m_inode = 0;  // of the open log.txt, to notice a rename by another process
    std::atomic<bool> m_upload{false};  // set once at start-up, read by every writer
    std::atomic<Sink> m_sink{nullptr};

    std::mutex m_queueMutex;
    std::deque<LogRecord> m_queue;
    size_t m_queueBytes = 0;  // of the records' texts
};
