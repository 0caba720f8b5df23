/*
 * Takes log records from the source logger's upload queue and posts them as signed JSON batches,
 * either once through runCycle or from a thread of its own started by start. That thread runs a
 * cycle, then waits on m_wake for the period or until stop sets m_stop under m_mutex. The
 * destructor calls stop, so the thread is joined before the members it reads are destroyed.
 */
#include "RemoteLogUploader.h"

#include <json/json.h>

#include <map>

#include "httpapi.h"

RemoteLogUploader::RemoteLogUploader(std::string logBase, std::string clientId, std::string signKey, Logger& source)
    : m_logBase(std::move(logBase)), m_clientId(std::move(clientId)), m_signKey(std::move(signKey)), m_source(source)
{
}

RemoteLogUploader::~RemoteLogUploader()
{
    stop();
}

size_t RemoteLogUploader::runCycle()
{
    // The count is taken first, so records queued during this cycle wait for the next one. Each
    // pop is given only the bytes still free in the batch.
    const size_t queued = m_source.queueSize();
    Json::Value elements(Json::arrayValue);
    std::map<std::string, std::string> signParams;
    LogRecord record;
    size_t batchBytes = 0;
    for (size_t i = 0; i < queued && m_source.queuePop(record, kMaxBatchBytes - batchBytes); ++i) {
        batchBytes += record.msg.size();
        Json::Value element;
        element["createDate"] = Json::Int64(record.createDate);
        element["msg"] = record.msg;
        element["syslogLevel"] = record.syslogLevel;
        element["clientId"] = m_clientId;
        elements.append(std::move(element));
        // The signature covers the first record's date and level and the batch size, not every
        // record.
        if (i == 0) {
            signParams["clientId"] = m_clientId;
            signParams["createDate"] = std::to_string(static_cast<uint32_t>(record.createDate));
            signParams["syslogLevel"] = std::to_string(static_cast<uint32_t>(record.syslogLevel));
        }
    }
    if (elements.empty()) return 0;
    signParams["size"] = std::to_string(elements.size());
    Json::Value body;
    body["windowsSysLogBos"] = std::move(elements);
    body["sign"] = makeSign(signParams, m_signKey);
    callApiJson(m_logBase, kPath, {}, body);  // the reply is not acted on
    // The elements were moved into body, so the count is read back from there.
    return body["windowsSysLogBos"].size();
}

void RemoteLogUploader::start(std::chrono::milliseconds period)
{
    std::lock_guard lock(m_mutex);
    // A second start while the thread runs does nothing.
    if (m_thread.joinable()) return;
    // Cleared so that start works again after a stop.
    m_stop = false;
    m_thread = std::thread(&RemoteLogUploader::uploadLogThread, this, period);
}

void RemoteLogUploader::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void RemoteLogUploader::uploadLogThread(std::chrono::milliseconds period)
{
    for (;;) {
        runCycle();
        std::unique_lock lock(m_mutex);
        // The predicate ends the thread as soon as m_stop is set and makes a spurious wakeup wait
        // again.
        if (m_wake.wait_for(lock, period, [this] { return m_stop; })) return;
    }
}
