/*
 * Takes each paid job off its queue and puts it on paper, or settles it without sending when its
 * type is 2 or 3. process() skips a record it has already taken. Otherwise print() checks the
 * file, asks the box for the printer address and keeps it only inside the local subnet.
 * preProcess() writes the account header, applies the model's rewrite rule and opens the port.
 * routeAndSend() records "sending" in the journal and streams the file while a keep-alive runs,
 * then postProcess() closes the port. m_sendBegan is reset for each job and tells the money
 * settlement how far a failed send got; m_stopping, guarded by m_pauseMutex, lets stop() cut short
 * both the pause and the transfer.
 */
#include "JobSend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "CDeviceKeepAlive.h"
#include "CScanDevice.h"
#include "KeptJobFiles.h"
#include "MoneyJournal.h"
#include "PrintBoxApi.h"
#include "PrinterRewrite.h"
#include "core/CSettingData.h"
#include "core/ConfigMgr.h"
#include "core/UiGateway.h"
#include "core/WaitController.h"
#include "log.h"
#include "toolkit.h"

namespace {

// Pause after every send while the run mode is 0; stop() ends it early unless a test sleep is set.
constexpr auto kRunModeZeroPause = std::chrono::seconds(15);
// When the box reports this nTid, print() overrides brand and model so the rewrite rules treat the
// device as that model.
constexpr int kTidKonica = 902;

bool isBrotherMfc8530(const PrinterInfo& info)
{
    return info.strBrand == "Brother" && info.strModel == "MFC-8530DN";
}

// A regular file this process can read: anything else fails the job before the box is asked.
bool jobFileReadable(const std::string& path)
{
    // An empty path never reaches open(). O_NONBLOCK keeps open() from hanging on a FIFO or
    // device, and O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // fstat on the descriptor just opened checks the very file that was opened, not whatever the
    // path names a moment later.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

// The printer may have the job from its first byte on: the journal says so before that byte, so
// a kill after the printer took it asks before printing it again. Not recorded: not sent.
bool recordSending(_tagPrintJobInfo& job)
{
    // A job without a journal entry has nothing to record, so it is sent.
    if (job.strMoneyEntry.empty()) return true;
    const MoneyJournal::Written written = MoneyJournal().moveTo(job.strMoneyEntry, MoneyJournal::State::Sending);
    if (written) return true;
    LOG_ERROR("Job %d is not sent: its money journal entry %s cannot record the send (%s)", job.nJobId,
              job.strMoneyEntry.c_str(), MoneyJournal::faultName(written.fault));
    // routeAndSend() returns before setting m_sendBegan, so the money settles as NoneTaken.
    job.nFailReason = kFailNotRecorded;
    return false;
}

// Fills only the members the caller left empty. sleep and onKeepAlive stay empty, and an empty
// sleep makes pause() wait on the condition variable instead.
JobSend::Env withDefaults(JobSend::Env env)
{
    if (!env.reachable) env.reachable = [](const std::string& ip, uint16_t port) { return canConnect(ip, port, 2000); };
    if (!env.addressAllowed)
        env.addressAllowed = [](const std::string& ip) {
            // The whole local subnet: the scan's narrowing to a block bounds its cost only.
            const auto subnet = CScanDevice::getInstance()->localSubnet();
            // When no subnet is known, no address is allowed. print() then clears the address, and
            // routeAndSend() fails the job as having no network.
            return subnet && subnet->contains(ip);
        };
    if (!env.runMode) env.runMode = [] { return CSettingData::instance()->getRunMode(); };
    if (!env.showWait) env.showWait = [](const std::u16string&) {};
    if (!env.closeWait) env.closeWait = [] {};
    if (!env.showError) env.showError = [](const std::u16string&, const std::u16string&) {};
    return env;
}

}  // namespace

// Every member gets its default, so failures are only logged.
JobSend::JobSend() : JobSend(Env{}) {}

JobSend::Env JobSend::uiEnv(UiGateway& ui)
{
    Env env;
    env.showWait = [](const std::u16string& text) { WaitController::instance().open(wideToUtf8(text)); };
    env.closeWait = [] { WaitController::instance().close(); };
    // ui is captured by reference, so the gateway must outlive every JobSend built from this env.
    env.showError = [&ui](const std::u16string& caption, const std::u16string& text) {
        ui.showMessage(wideToUtf8(caption), wideToUtf8(text), MsgButtons::Ok, MsgIcon::Error);
    };
    return env;
}

// m_env is declared before m_sender, so its defaults and sendLimits exist when the sender is set
// up. The sender's stop check reads m_stopping, which lets a transfer end on stop().
JobSend::JobSend(Env env) : m_env(withDefaults(std::move(env))), m_sender([this] { return stopping(); })
{
    m_sender.setLimits(m_env.sendLimits);
}

JobSend::~JobSend()
{
    stopAndWait();
}

void JobSend::stop()
{
    {
        std::lock_guard lock(m_pauseMutex);
        // The flag is set under the lock that pause() waits with, so a waiter cannot check it just
        // before it changes and then miss the notify.
        m_stopping = true;
    }
    m_pauseCv.notify_all();
    MThreadQueue::stop();
}

bool JobSend::stopping()
{
    std::lock_guard lock(m_pauseMutex);
    return m_stopping;
}

void JobSend::pause(std::chrono::milliseconds d)
{
    if (m_env.sleep) {
        m_env.sleep(d);
        return;
    }
    std::unique_lock lock(m_pauseMutex);
    // The predicate ends the wait at once once stopping has begun, and it also absorbs spurious
    // wake-ups.
    m_pauseCv.wait_for(lock, d, [this] { return m_stopping; });
}

bool JobSend::openPort(const std::string& boxIp, const std::string& token, const std::string& orderId, int pages,
                       bool visitor)
{
    return printbox::portControl(boxIp, token, true, orderId, pages, visitor);
}

bool JobSend::closePort(const std::string& boxIp, const std::string& token, const std::string& orderId, int pages,
                        bool visitor)
{
    return printbox::portControl(boxIp, token, false, orderId, pages, visitor);
}

bool JobSend::addUserPassword(const std::string& path, const std::string& user, const std::string& password,
                              const std::string& brand, const std::string& model)
{
    // Only Account::Done counts; every other result keeps the job from being sent.
    return PrinterRewrite::addUserPassword(path, user, password, brand, model,
                                           ConfigMgr::instance()->getSharpAccountNumber()) ==
           PrinterRewrite::Account::Done;
}

const char* JobSend::failReasonLog(int reason)
{
    switch (reason) {
        // There is no case 6 here; reportFailure() puts its own words in place of the unknown
        // reason.
        case 0:
            return "print success";
        case 1:
            return "network NOT connect, please check";
        case 2:
            return "open printer port failed.";
        case 3:
            return "system local time incorrect";
        case 4:
            return "add user failed";
        case 5:
            return "the job file cannot be opened";
        case 7:
            return "the journal could not record the send";
        default:
            return "";
    }
}

std::u16string JobSend::failReasonText(int reason)
{
    switch (reason) {
        case 0:
            return u"打印成功";
        case 1:
            return u"网络未连接，请检查";
        case 2:
            return u"打开打印机端口失败，请确认打印机是否正常，当前电脑是否和打印机处于同一网段";
        case 3:
            return u"系统本地时间不正确";
        case 4:
            return u"打印文档预处理失败";
        case 5:
            return u"无法打开打印文件";
        case 6:
            return u"未知错误";
        case 7:
            return u"无法记录打印状态，未向打印机发送";
        default:
            return u"";
    }
}

bool JobSend::preProcess(const std::string& token, _tagPrintJobInfo& job, PrinterInfo& info)
{
    // Runs before the port is opened. On failure print() still calls postProcess(), so a close is
    // sent for a port never opened.
    if (!addUserPassword(job.strPclPath, info.strDeviceUser, info.strDevicePassword, info.strBrand, info.strModel)) {
        LOG_ERROR("add user password failed.");
        job.nFailReason = kFailAddUser;
        return false;
    }
    LOG_INFO("job.isCollate=%d, job.nDuplexType=%d, info.strBrand=%s, info.strModel=%s", job.isCollate ? 1 : 0,
             job.nDuplexType, info.strBrand.c_str(), info.strModel.c_str());
    PrinterRewrite::Job rw;
    rw.brand = info.strBrand;
    rw.model = info.strModel;
    rw.copies = job.nCopies;
    rw.collate = job.isCollate;
    rw.paperSize = job.nPaperSize;
    rw.duplex = job.isDuplex;
    rw.duplexType = job.nDuplexType;
    PrinterRewrite::applyRules(job.strPclPath, rw);

    // The box gets the order id, billed pages and visitor flag with the open request.
    if (openPort(info.strIP, token, job.strOrderId, job.nBillingPages, job.isVistor)) return true;
    LOG_ERROR("Open port error, ip = %s", info.strIP.c_str());
    job.nFailReason = kFailOpenPort;
    return false;
}

bool JobSend::postProcess(const std::string& token, _tagPrintJobInfo& job, PrinterInfo& info)
{
    // A failed close is only logged, and the job's outcome does not change.
    if (!closePort(info.strIP, token, job.strOrderId, job.nBillingPages, job.isVistor))
        LOG_ERROR("close port error, ip = %s", info.strIP.c_str());
    return true;
}

bool JobSend::sendData(const std::string& address, int port, const std::string& path, unsigned passes)
{
    return m_sender.send(address, port, path, passes);
}

bool JobSend::sendWithKeepAlive(const std::string& boxIp, const std::string& token, const std::string& address,
                                int port, const std::string& path, unsigned passes)
{
    CDeviceKeepAlive keepAlive(boxIp, token);
    // The hook runs before Start(), so a test's time source is in place for the first tick.
    if (m_env.onKeepAlive) m_env.onKeepAlive(keepAlive);
    keepAlive.Start();
    // The keep-alive runs for exactly the length of the transfer and stops even when sending
    // failed.
    const bool sent = sendData(address, port, path, passes);
    keepAlive.Stop();
    return sent;
}

bool JobSend::routeAndSend(const std::string& token, _tagPrintJobInfo& job, PrinterInfo& info)
{
    ConfigMgr* config = ConfigMgr::instance();
    const int rawPort = config->getRawPort();
    std::string address;
    int port = rawPort;
    unsigned passes = 1;
    // The copy rule leaves a collated job of this model with one copy; the copies are passes.
    if (job.isCollate && isBrotherMfc8530(info)) passes = static_cast<unsigned>(std::max(1, job.nCopies));

    // This model is sent to the box's own IP on the alternate raw port, in a single pass.
    if (info.strBrand == "Brother" && info.strModel == "HL-5585D") {
        address = info.strIP;
        port = config->getRawPortAlt();
        passes = 1;
    } else if (info.strPrinterAddr == kBehindBox) {
        address = info.strIP;
    } else {
        address = info.strPrinterAddr;
    }
    if (address.empty() || !m_env.reachable(address, static_cast<uint16_t>(port))) {
        job.nFailReason = kFailNoNetwork;
        LOG_ERROR("The printer port is NOT open, ip = %s", info.strIP.c_str());
        return false;
    }
    // The journal is written before m_sendBegan is set, so any failure from here on settles as
    // Partial.
    if (!recordSending(job)) return false;
    m_sendBegan = true;
    return sendWithKeepAlive(info.strIP, token, address, port, job.strPclPath, passes);
}

MoneyMatter::SendEnd JobSend::failedEnd() const
{
    return m_sendBegan ? MoneyMatter::SendEnd::Partial : MoneyMatter::SendEnd::NoneTaken;
}

void JobSend::reportFailure(const _tagPrintJobInfo& job, const std::string& entry, const std::string& moneyWords)
{
    // Code 6 is the charge step's "unknown" that no later step replaced: of this step only the
    // send itself ends that way (a printer that took no data within the limits, a dropped
    // connection), and RawSender has logged how.
    const char* why =
        job.nFailReason == kFailUnknown ? "sending the job to the printer failed" : failReasonLog(job.nFailReason);
    // entry is empty only for a job that never had a journal entry.
    if (entry.empty())
        LOG_INFO("Print failed, do refund payment. Reason = %s", why);
    else
        LOG_INFO("Print failed, the charge stays with entry %s (order %s). Reason = %s", entry.c_str(),
                 job.strOrderId.c_str(), why);
    // Quiet jobs are logged but never shown to the user.
    if (job.isQuiet) return;
    // A job charged through the window keeps its charge: what became of it is its money matter's
    // to say (the job reopens); a job without one was never charged.
    std::u16string text = u"打印失败，已进行退款处理。";
    // The money matter's words win; then the order id when the job had an entry; otherwise the
    // refund text.
    if (!moneyWords.empty())
        text = u"打印失败。" + utf8ToWide(moneyWords);
    else if (!entry.empty())
        text = u"打印失败（订单号：" + utf8ToWide(job.strOrderId) + u"）。";
    m_env.showError(u"Qivora - 提示", text + u"\r\n原因：" + failReasonText(job.nFailReason));
}

bool JobSend::alreadySent(const PrintJobPtr& job)
{
    // Expired records are pruned first, so the set only holds live records. insert() fails when
    // this record was already taken on; a record that failed once therefore counts as sent when it
    // comes back.
    std::erase_if(m_sent, [](const auto& w) { return w.expired(); });
    return !m_sent.insert(job).second;
}

void JobSend::passOn(PrintJobPtr& job)
{
    // A refused push is only logged; the record is not released here.
    if (!m_next || !m_next->push(job)) LOG_ERROR("The next queue did not take job %d.", job->nJobId);
}

bool JobSend::print(_tagPrintJobInfo& job)
{
    if (!jobFileReadable(job.strPclPath)) {
        LOG_ERROR("Open file failed. %s", job.strPclPath.c_str());
        job.nFailReason = kFailJobFile;
        return false;
    }
    // A resumed job comes without the charge step's reason: a failure never reads as success.
    if (job.nFailReason == kFailNone) job.nFailReason = kFailUnknown;
    PrinterInfo& info = job.oPrinterInfo;
    LOG_INFO("Charge success, begin print. device code = %s, jobid = %d", info.strCode.c_str(), job.nJobId);
    const std::string token = randomString();
    // The same fresh token is used for the port requests and the keep-alive of this send.
    getPrinterInfo(info.strIP, token, info.nTid, info.strPrinterAddr);
    // Empty and behind-box addresses skip the subnet check; routeAndSend() handles both.
    if (!info.strPrinterAddr.empty() && info.strPrinterAddr != kBehindBox && !m_env.addressAllowed(info.strPrinterAddr)) {
        LOG_WARNING("Printer address %s is outside the local subnet; not used.", info.strPrinterAddr.c_str());
        info.strPrinterAddr.clear();
    }
    if (info.nTid == kTidKonica) {
        info.strBrand = "KONICA MIN";
        info.strModel = "bizhub C458";
    }
    // The wait window has not been opened yet, so only the port is closed.
    if (!preProcess(token, job, info)) {
        postProcess(token, job, info);
        LOG_ERROR("pre process failed.");
        return false;
    }
    // nFileSize is in MiB, as the charge step sets it, so the wait window appears only above 50
    // MiB.
    if (!job.isQuiet && job.nFileSize > 50) m_env.showWait(u"请稍等，正在向打印机发送数据");
    const bool ok = routeAndSend(token, job, info);
    // This pause happens before the wait window closes and the port is closed, so both stay up for
    // the 15 s.
    if (m_env.runMode() == 0) pause(kRunModeZeroPause);
    m_env.closeWait();
    postProcess(token, job, info);
    LOG_INFO("End print");
    LOG_DEBUG(
        "Printer infos:nID=%d, strBrand=%s, strCode=%s, strColor=%s, strDisplay=%s, strIP=%s, "
        "strModel=%s, strPaperSize=%s",
        info.nID, info.strBrand.c_str(), info.strCode.c_str(), info.strColor.c_str(),
        wideToUtf8(info.strDisplay).c_str(), info.strIP.c_str(), info.strModel.c_str(), info.strPaperSize.c_str());
    return ok;
}

int JobSend::process(PrintJobPtr& job)
{
    if (!job) return 0;
    // Types 2 and 3 are not sent from here: no send end, no failure report and no status change.
    if (job->nType == 2 || job->nType == 3) {
        KeptJobFiles::settle(*job);  // the service prints it once charged
        passOn(job);
        return 0;
    }
    bool ok = true;
    // Reset for each job, because failedEnd() reads it after print().
    m_sendBegan = false;
    if (alreadySent(job)) {
        LOG_INFO("have been print. jobid = %d", job->nJobId);
    } else {
        ok = print(*job);
    }
    // Only production jobs get a final status from this step.
    if (job->isProduce) job->nStatus = ok ? kJobPrinted : kJobFailed;
    // The job's money hears how its send ended, then the user hears what became of it.
    const std::string entry = job->strMoneyEntry;
    // A job already sent counts as Whole. A failed send is NoneTaken before its journal record and
    // Partial after it.
    const std::string words = KeptJobFiles::settle(*job, ok ? MoneyMatter::SendEnd::Whole : failedEnd());
    if (!ok) reportFailure(*job, entry, words);
    passOn(job);
    return 0;
}
