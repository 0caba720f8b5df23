/*
 * Worker thread that waits for the job's conversion, then uploads its PDF through a COss built
 * from the user's token, with up to kAttempts tries. It records an Outcome and the document id of
 * the first accepted reply. The live COss is published in m_oss under m_mutex only while the
 * attempts run, so stop() from another thread can cancel its transfer.
 */
#include "CNetUpload.h"

#include "Redact.h"
#include "jobs/JobWaits.h"
#include "log.h"
#include "platform/JsonFields.h"

CNetUpload::CNetUpload(UserInfo user, PrintJobPtr job, COss::Options oss, WaitClock clock)
    : m_user(std::move(user)), m_job(std::move(job)), m_ossOptions(std::move(oss)), m_clock(std::move(clock))
{
}

CNetUpload::~CNetUpload()
{
    stopAndWait();
}

void CNetUpload::stop()
{
    // The state changes before the transfer is cancelled, so the loop in run() starts no further
    // attempt once the cancelled one returns.
    MThread::stop();
    // Holding the lock stops run() from clearing m_oss and destroying its COss between this check
    // and the cancel.
    std::lock_guard lock(m_mutex);
    if (m_oss) m_oss->cancel();
}

std::string CNetUpload::documentId() const
{
    std::lock_guard lock(m_mutex);
    return m_documentId;
}

void CNetUpload::run()
{
    while (running() && !m_job->isConverted) sleepWhile(m_clock, kConvertedCheck, [this] { return running(); });
    // A stop during the wait for conversion is reported as kStopped, not as a failure.
    if (!running()) {
        m_outcome = kStopped;
        return;
    }
    if (!m_job->hasPdf) {
        LOG_ERROR("No PDF to upload for %s", wideToUtf8(m_job->strDocumentName).c_str());
        m_outcome = kNoPdf;
        return;
    }
    COss oss(m_user.strToken, false, m_ossOptions);
    {
        std::lock_guard lock(m_mutex);
        m_oss = &oss;
    }
    bool done = false;
    for (int i = 0; i < kAttempts && !done && running(); ++i) done = attempt(oss);
    {
        std::lock_guard lock(m_mutex);
        m_oss = nullptr;
    }
    // A stop wins over failure: three refused attempts while still running give kFailed, but a
    // failed attempt after a stop gives kStopped.
    m_outcome = done ? kUploaded : running() ? kFailed : kStopped;
}

bool CNetUpload::attempt(COss& oss)
{
    if (!running()) return false;
    oss.setUserId(m_user.strUserId);
    LOG_INFO("UploadFile : %s, %s", wideToUtf8(m_job->strDocumentName).c_str(), m_job->strPdfPath.c_str());
    std::string reply;
    oss.upload({}, *m_job, reply);
    LOG_INFO("UploadFile result : %s", replyExcerpt(reply).c_str());
    Json::Value rsp;
    // The boolean that upload() returns is not read; an attempt counts only when the reply parses
    // with code 0 and holds a non-empty document_id.
    if (!jsonfields::parseObject(reply, rsp)) return false;
    if (jsonfields::integer(rsp, "code", -1) != 0) {
        LOG_ERROR("Get bind type failed.rsp = %s", replyExcerpt(reply).c_str());
        if (const Json::Value* msg = jsonfields::member(rsp, "msg"); msg && msg->isString())
            LOG_ERROR("call remote api failed. msg = %s", msg->asCString());
        return false;
    }
    const Json::Value* data = jsonfields::member(rsp, "data");
    if (!data || data->isNull()) {
        LOG_ERROR("Get data null = %s", replyExcerpt(reply).c_str());
        return false;
    }
    const std::string id = jsonfields::textOrNumber(*data, "document_id");
    if (id.empty()) {
        LOG_ERROR("No document id in %s", replyExcerpt(reply).c_str());
        return false;
    }
    // Locked because documentId() may be read from another thread.
    std::lock_guard lock(m_mutex);
    m_documentId = id;
    return true;
}
