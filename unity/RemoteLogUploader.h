#pragma once
// Posts the queued log lines as one signed JSON batch to the log server, once a period.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "Logger.h"

class RemoteLogUploader {
public:
    static constexpr const char* kPath = "/ulogApi/uLog/WindosSysLog";
    static constexpr std::chrono::milliseconds kPeriod{60000};
    // The texts of one batch stay within this; what does not fit waits for the next cycle.
    static constexpr size_t kMaxBatchBytes = 256u << 10;

    // logBase: config.json "log_server"; clientId: the device's system_uuid;
    // signKey: config.json "log_sign_key". Records come from source's upload queue.
    RemoteLogUploader(std::string logBase, std::string clientId, std::string signKey,
                      Logger& source = Logger::instance());
    ~RemoteLogUploader();
    RemoteLogUploader(const RemoteLogUploader&) = delete;
    RemoteLogUploader& operator=(const RemoteLogUploader&) = delete;

    // One cycle: takes what is queued now, up to kMaxBatchBytes of text, and posts it; a failed
    // post loses the batch.
    // Returns the number of records sent (0: nothing queued, no request).
    size_t runCycle();

    // Runs a cycle at once, then one per period, on a thread of its own until stop().
    void start(std::chrono::milliseconds period = kPeriod);
    // Ends the wait at once and joins the thread; a post under way finishes first.
    void stop();

private:
    void uploadLogThread(std::chrono::milliseconds period);

    const std::string m_logBase;
    const std::string m_clientId;
    const std::string m_signKey;
    Logger& m_source;

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};
