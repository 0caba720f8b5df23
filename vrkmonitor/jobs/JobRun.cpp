#include "JobRun.h"

#include <algorithm>
#include <filesystem>

#include "KeptJobFiles.h"
#include "MoneyJournal.h"
#include "log.h"
#include "platform/spool/PrintQueue.h"
#include "platform/spool/SafeFile.h"
#include "toolkit.h"

namespace {

// Queued by resumeKept(): a login, then the kept jobs, without a new job.
const PrintJobPtr& resumeMark()
{
    static const PrintJobPtr mark = std::make_shared<_tagPrintJobInfo>();
    return mark;
}

// Bytes of the job file in MiB; a file that cannot be read counts as 0.
int fileSizeMiB(const std::string& path)
{
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<int>(size / (1024 * 1024));
}

// What the job window may change of a job before the user logs out; a new login starts from the
// job as it came, so nothing of the first user's choice carries over.
struct WindowChoice {
    std::string orderId;
    int type;
    std::string documentId;
    PrinterInfo device;

    static WindowChoice of(const _tagPrintJobInfo& job)
    {
        return {job.strOrderId, job.nType, job.strDocumentId, job.oPrinterInfo};
    }
    void restore(_tagPrintJobInfo& job) const
    {
        job.strOrderId = orderId;
        job.nType = type;
        job.strDocumentId = documentId;
        job.oPrinterInfo = device;
    }
};

}  // namespace

JobRun::JobRun(UiGateway& ui, ChargeWindows windows, ProduceData& produce)
    : m_ui(ui), m_windows(std::move(windows)), m_produce(produce)
{
}

std::optional<UserInfo> JobRun::login()
{
    if (!m_windows.login) {
        LOG_WARNING("No login window in this build.");
        return std::nullopt;
    }
    auto result = m_ui.call([this] { return m_windows.login(); });
    std::optional<UserInfo> user = result ? *result : std::nullopt;
    if (user) setLastUser(user);
    return user;
}

std::optional<UserInfo> JobRun::lastUser()
{
    std::lock_guard lock(m_userMutex);
    return m_lastUser;
}

void JobRun::setLastUser(std::optional<UserInfo> user)
{
    std::lock_guard lock(m_userMutex);
    m_lastUser = std::move(user);
}

void JobRun::watchKept()
{
    if (!m_windows.anyKept || !m_windows.watch) return;
    const std::optional<UserInfo> user = lastUser();
    if (!user || !m_windows.anyKept()) return;
    for (const PrintJobPtr& job : m_windows.watch(*user, notice())) reopenLater(job);
}

void JobRun::reopenLater(const PrintJobPtr& job)
{
    {
        std::lock_guard lock(m_userMutex);
        m_reopened.push_back(job.get());
    }
    if (push(job)) return;
    takeReopened(job);
    // Not shown in this run: the next start reopens it.
    KeptJobFiles::release(job->strMoneyEntry);
}

bool JobRun::takeReopened(const PrintJobPtr& job)
{
    std::lock_guard lock(m_userMutex);
    const auto it = std::find(m_reopened.begin(), m_reopened.end(), job.get());
    if (it == m_reopened.end()) return false;
    m_reopened.erase(it);
    return true;
}

ChargeWindows::Notify JobRun::notice()
{
    return [this](const std::string& text) {
        return m_ui.showMessage("提示", text, MsgButtons::Ok, MsgIcon::Warning) != MsgResult::Closed;
    };
}

void JobRun::toSend(const PrintJobPtr& job)
{
    if (!m_next || !m_next->push(job)) {
        LOG_ERROR("Send queue not running, job %d dropped.", job->nJobId);
        toClear(job);
    }
}

void JobRun::toClear(const PrintJobPtr& job)
{
    MThreadQueue<PrintJobPtr>* clear = m_next ? m_next->m_next : nullptr;
    if (!clear || !clear->push(job)) LOG_WARNING("Clear queue not running, job %d released here.", job->nJobId);
}

void JobRun::endFailed(const PrintJobPtr& job)
{
    // A waiting production request needs a final status.
    if (job->isProduce) job->nStatus = kJobFailed;
    toClear(job);
}

void JobRun::endUnpaid(const PrintJobPtr& job)
{
    // A status the window already made final (a failure) is what a waiting request must see.
    if (job->nStatus == kJobNew) {
        if (job->isProduce) {
            if (auto order = m_produce.matchJob(*job)) m_produce.setPrinterIp(order->sign, "-1");
        }
        job->nStatus = kJobCancelled;
    }
    toClear(job);
}

bool JobRun::runJobWindow(UserInfo user, const PrintJobPtr& job)
{
    if (job->isQuietSend && m_windows.quietJob) {
        m_windows.quietJob(user, job);
        return true;
    }
    const WindowChoice asCaught = WindowChoice::of(*job);
    for (;;) {
        if (m_windows.jobWindow) {
            m_ui.invoke([&] { m_windows.jobWindow(user, job); });
        } else {
            LOG_WARNING("No job window in this build.");
        }
        if (job->nStatus != kJobLoggedOut) return true;
        setLastUser(std::nullopt);
        job->nStatus = kJobNew;
        asCaught.restore(*job);
        auto again = login();
        if (!again) return false;
        user = *again;
    }
}

void JobRun::resumeKept()
{
    // Looked at on this step's thread: the journal's lock is never waited for by the caller.
    if (m_windows.anyKept && m_windows.resumed) push(resumeMark());
}

void JobRun::chargeResumed(const UserInfo& user)
{
    if (!m_windows.resumed) return;
    for (const PrintJobPtr& job : m_windows.resumed(user, notice())) charge(user, job);
}

void JobRun::charge(const UserInfo& user, const PrintJobPtr& job)
{
    if (!runJobWindow(user, job)) {
        endFailed(job);
        return;
    }
    if (job->nStatus == kJobPaid || job->isQuietSend) {
        toSend(job);
    } else {
        endUnpaid(job);
    }
}

int JobRun::process(PrintJobPtr& job)
{
    if (!job) return 0;
    if (job == resumeMark()) {
        // Files no entry names would ask for a login at every start, for nothing.
        MoneyJournal journal;
        KeptJobFiles().dropUnnamed(journal);
        if (!m_windows.anyKept()) return 0;
        if (auto user = login()) chargeResumed(*user);
        return 0;
    }
    if (takeReopened(job)) {
        // Reopened by the look: shown with the last login, or left for the next start.
        if (auto user = lastUser()) {
            charge(*user, job);
        } else {
            KeptJobFiles::release(job->strMoneyEntry);
            toClear(job);
        }
        return 0;
    }
    job->nFailReason = kFailUnknown;
    LOG_INFO("Begin print charge, isDuplex=%d, nCopies=%d, nPageNums=%d, nPaperSize=%d, isColor = %d", job->isDuplex,
             job->nCopies, job->nPageNums, job->nPaperSize, job->isColor);
    job->nFileSize = fileSizeMiB(job->strPclPath);
    if (job->nFileSize >= kMaxFileBytes / (1024 * 1024)) {
        if (!job->isQuiet) m_ui.showMessage(kErrorCaption, kOversizeText, MsgButtons::Ok, MsgIcon::Error);
        platform::spool::removeFile(job->strPclPath);
        endFailed(job);
        return 1;
    }
    if (job->strPrinterName != utf8ToWide(platform::spool::kVirtualPrinterName)) {
        toClear(job);
        return 0;
    }
    job->nStatus = kJobNew;
    auto user = login();
    if (!user) {
        endFailed(job);
        return 0;
    }
    chargeResumed(*user);
    charge(*user, job);
    return 0;
}
