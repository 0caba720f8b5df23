/*
 * Prints a job through the cloud in three stages shown in a wait window: upload the document
 * through CNetUpload, poll until conversion ends, then assign the print settings and poll until
 * pagination ends. run drives the stages and ends through finish, which records NetPrintResult,
 * closes the wait window and waits for the upload to stop. Closing the window or calling cancel()
 * ends any stage as cancelled. Every stage deadline counts from one start time, and all waiting
 * goes through m_options.clock. A document id already on the job skips the upload.
 */
#include "CNetPrint.h"

#include <algorithm>

#include "core/ConfigMgr.h"
#include "core/WaitController.h"
#include "httpapi.h"
#include "jobs/JobWaits.h"
#include "log.h"
#include "platform/JsonFields.h"

namespace {

constexpr const char* kConvertInfoPath = "/w1/Document/getDocConvertInfo";
constexpr const char* kAssignPath = "/c5/printing/assignDocument";
constexpr int kRequestTimeoutMs = 5000;

std::string count(int n)
{
    // Negative values are sent as "0"; for example, -3 gives "0".
    return std::to_string(std::max(0, n));
}

}  // namespace

CNetPrint::Options CNetPrint::Options::fromConfig()
{
    Options o;
    o.apiBase = ConfigMgr::instance()->getHttpsServer();
    o.oss = COss::Options::fromConfig();
    return o;
}

WaitController& CNetPrint::waitWindow()
{
    // One shared controller, used when the options supply no wait window of their own.
    static WaitController controller(&WaitController::showInstalledWindow);
    return controller;
}

CNetPrint::CNetPrint(UserInfo user, PrintJobPtr job, Options options)
    : m_user(std::move(user)),
      m_job(std::move(job)),
      m_user_id(m_user.strUserId),
      m_options(std::move(options)),
      m_wait(m_options.wait ? *m_options.wait : waitWindow()),
      m_documentId(m_job->strDocumentId),
      m_upload(m_user, m_job, m_options.oss, m_options.clock)
{
    LOG_INFO("CNetPrint m_user_id : %s \n", m_user_id.c_str());
}

CNetPrint::~CNetPrint()
{
    m_wait.close(m_session);
    // Unlike cancel(), which only calls stop(), this waits until the upload has stopped.
    m_upload.stopAndWait();
}

void CNetPrint::cancel()
{
    // cancel() does not wait. The loops in run notice it through windowOpen() at their next check.
    m_cancelled = true;
    m_wait.close(m_session);
    m_upload.stop();
}

bool CNetPrint::windowOpen() const
{
    return !m_cancelled && m_wait.isOpen(m_session);
}

void CNetPrint::finish(int result)
{
    NetPrintResult = result;
    m_wait.close(m_session);
    m_upload.stopAndWait();
}

void CNetPrint::run()
{
    // While a stage runs, NetPrintResult holds that stage's timeout code; finish then replaces it
    // with the final code.
    NetPrintResult = kNetNotRun;
    if (m_cancelled) return finish(kNetCancelled);
    m_session = m_wait.openOwn("跨网段打印：1/3 正在上传文件");
    NetPrintResult = kNetUploadTimeout;
    const auto t0 = m_options.clock.now();
    // A document the user already uploaded in a cancelled attempt is reused.
    const Wait uploaded = m_documentId.empty() ? upload(t0) : Wait::Done;
    if (uploaded != Wait::Done) {
        // A failure because no PDF was available gets its own result code instead of kNetFailed.
        if (uploaded == Wait::Failed && m_upload.outcome() == CNetUpload::kNoPdf) return finish(kNetNoPdf);
        return finish(uploaded == Wait::Closed ? kNetCancelled
                                               : uploaded == Wait::Failed ? kNetFailed : kNetUploadTimeout);
    }

    m_wait.setText(m_session, "跨网段打印：2/3 文件正在转码");
    // Type 1 polls conversion. The deadline counts from t0, so the time spent uploading is
    // included.
    const Wait converted = pollUntil(1, t0 + kConvertLimit);
    if (converted != Wait::Done) {
        // A failed conversion clears the id, so the document is not reused.
        if (converted == Wait::Failed) m_documentId.clear();
        return finish(converted == Wait::Closed ? kNetCancelled
                                                : converted == Wait::Failed ? kNetFailed : kNetUploadTimeout);
    }

    NetPrintResult = kNetPaginateTimeout;
    m_wait.setText(m_session, "跨网段打印：3/3 文件正在分页");
    // Checked before the assign request, which runs to its own timeout whatever the window does.
    if (!windowOpen()) return finish(kNetCancelled);
    if (!assignDocument()) return finish(kNetFailed);
    // Type 2 polls pagination, with a deadline also counted from t0.
    const Wait paginated = pollUntil(2, t0 + kPaginateLimit);
    if (paginated != Wait::Done) {
        if (paginated == Wait::Failed) m_documentId.clear();
        return finish(paginated == Wait::Closed ? kNetCancelled
                                                : paginated == Wait::Failed ? kNetFailed : kNetPaginateTimeout);
    }
    finish(kNetDone);
}

CNetPrint::Wait CNetPrint::upload(std::chrono::steady_clock::time_point t0)
{
    m_upload.start();
    // sleepWhile can end a pause early once the window closes or the upload stops running.
    auto uploading = [this] { return windowOpen() && m_upload.state() == MThread::kRunning; };
    while (m_upload.state() == MThread::kRunning) {
        if (!windowOpen()) return Wait::Closed;
        if (m_options.clock.now() - t0 >= kUploadLimit) return Wait::TimedOut;
        sleepWhile(m_options.clock, kUploadCheck, uploading);
    }
    // The document id is taken only when the upload reports kUploaded.
    if (m_upload.outcome() != CNetUpload::kUploaded) return Wait::Failed;
    m_documentId = m_upload.documentId();
    return Wait::Done;
}

CNetPrint::Wait CNetPrint::pollUntil(int kind, std::chrono::steady_clock::time_point deadline)
{
    while (true) {
        if (!windowOpen()) return Wait::Closed;
        const bool done = getDocConvertInfo(kind);
        // A reported failure is final, whatever the poll returned.
        if (NetPrintResult == kNetFailed) return Wait::Failed;
        if (done) return Wait::Done;
        if (m_options.clock.now() >= deadline) return Wait::TimedOut;
        // A false result from sleepWhile is treated as the window having closed.
        if (!sleepWhile(m_options.clock, kPollInterval, [this] { return windowOpen(); })) return Wait::Closed;
    }
}

bool CNetPrint::getDocConvertInfo(int kind)
{
    const Json::Value rsp = callApi(m_options.apiBase, kConvertInfoPath,
                                    {{"user_id", m_user.strUserId},
                                     {"type", std::to_string(kind)},
                                     {"document_id", m_documentId}},
                                    "get", kRequestTimeoutMs);
    if (CHECK_API_REPLY(rsp, true) != ApiReply::Ok) return false;
    const Json::Value& data = rsp["data"];
    const std::string type = jsonfields::text(data, "type");
    if (kind == 1) {
        const Json::Value* inner = jsonfields::member(data, "data");
        if (type != "pdf_convert" || !inner) return false;
        // Status 5 means done and status 4 means failed; any other value, including -1 for a
        // missing status, keeps polling. A reply of the wrong type also keeps polling.
        const int status = jsonfields::integer(*inner, "status", -1);
        if (status == 4) NetPrintResult = kNetFailed;
        return status == 4 || status == 5;
    }
    if (type != "document_assign" || !jsonfields::member(data, "return_code")) return false;
    const int code = jsonfields::integer(data, "return_code", -1);
    // return_code 1 means done and 0 means failed; any other code, or a missing one, keeps
    // polling.
    if (code == 0) NetPrintResult = kNetFailed;
    return code == 1;
}

bool CNetPrint::assignDocument()
{
    const _tagPrintJobInfo& job = *m_job;
    const std::string pages = count(job.nPageNums);
    // double_type is "1" unless nDuplexType is 1. color needs both a colour device and a colour
    // job. The split covers pages 1 to nPageNums; for example, 12 pages sends split_end_page and
    // filepage as "12".
    const Json::Value rsp = callApi(m_options.apiBase, kAssignPath,
                                    {{"token", m_user.strToken},
                                     {"document_id", m_documentId},
                                     {"num", count(job.nCopies)},
                                     {"size", count(job.nPaperSize)},
                                     {"double", job.isDuplex ? "1" : "0"},
                                     {"double_type", job.nDuplexType != 1 ? "1" : "0"},
                                     {"color", job.isColorDevice && job.isColor ? "1" : "0"},
                                     {"split_start_page", "1"},
                                     {"split_end_page", pages},
                                     {"split_synthetize", "1"},
                                     {"filepage", pages}},
                                    "post", kRequestTimeoutMs);
    return CHECK_API_REPLY(rsp, true) == ApiReply::Ok;
}
