#include "JobResume.h"

#include <filesystem>

#include "JobMoneyEntry.h"
#include "core/CSettingData.h"
#include "core/ConfigMgr.h"
#include "jobs/KeptJobFiles.h"
#include "log.h"

using State = MoneyJournal::State;

JobResume::Deps JobResume::Deps::fromApp(std::function<bool(const std::string&)> notify)
{
    Deps deps;
    deps.journal = std::make_shared<MoneyJournal>();
    deps.keptRoot = KeptJobFiles::defaultRoot();
    deps.baseUrl = ConfigMgr::instance()->getHttpsServer();
    deps.runMode = CSettingData::instance()->getRunMode();
    deps.agencyId = CSettingData::instance()->getAgencyId();
    deps.notify = std::move(notify);
    return deps;
}

JobResume::JobResume(Deps deps) : m_deps(std::move(deps)), m_api(m_deps.baseUrl, m_deps.timeoutMs) {}

void JobResume::drop(const MoneyJournal::Entry& entry)
{
    if (m_deps.journal->remove(entry.id)) KeptJobFiles(m_deps.keptRoot).drop(entry.id);
}

void JobResume::restoreDeviceAccount(_tagPrintJobInfo& job, const MoneyJournal::Entry& entry, const UserInfo& user)
{
    PrinterInfo device = JobMoneyEntry::fromJson(entry.resume).device;
    if (!device.strDeviceUser.empty()) {
        const auto lists = m_api.deviceList(m_deps.runMode, user.strToken, user.strUserId, m_deps.agencyId);
        bool found = false;
        for (const CompanyInfo& account : lists.value) {
            for (const PrinterInfo& d : account.vecDevices) {
                if (d.nID != device.nID || d.strDeviceUser != device.strDeviceUser) continue;
                device.strDevicePassword = d.strDevicePassword;
                found = true;
                break;
            }
            if (found) break;
        }
        if (!found) LOG_WARNING("The account of printer %d was not found again; the job resumes without it", device.nID);
    }
    job.oPrinterInfo = device;
}

bool JobResume::prepare(MoneyJournal::Entry& entry, const UserInfo& user)
{
    if (entry.state == State::Notice) return false;
    const JobMoneyEntry parts = JobMoneyEntry::fromJson(entry.resume);
    const PrintJobPtr job = JobMoneyEntry::jobFromJson(entry);
    std::error_code ec;
    if (job->strPclPath.empty() || !std::filesystem::exists(job->strPclPath, ec)) {
        // Nothing left to print: the numbers can only be told.
        LOG_ERROR("Money in doubt whose job files are gone: %s", MoneyJournal::describe(entry).c_str());
        entry.state = State::Notice;
        m_deps.journal->put(entry);
        return false;
    }
    if (entry.state == State::InFlight) {
        // The program ended before the answer: it may have charged.
        entry.state = State::Unknown;
        entry.when = 0;
        m_deps.journal->put(entry);
    }
    if (entry.state == State::QrShown && parts.pay) {
        const PayPoll poll = m_api.paySee(ShareApi::kPaySee, user.strToken, parts.pay->outTradeNo);
        if (poll.state == PayState::Paid) {
            LOG_INFO("QR payment %s was paid after the program ended: resumed as paid", entry.trade.c_str());
            entry.state = State::PaidNotConfirmed;
            entry.trade = parts.pay->outTradeNo;
            entry.when = 0;
            m_deps.journal->put(entry);
        } else if (poll.state != PayState::Unknown) {
            LOG_INFO("QR payment not paid, in the service's words; dropped: %s", MoneyJournal::describe(entry).c_str());
            drop(entry);
            return false;
        }
    }
    LOG_ERROR("Money in doubt from an earlier run, reopened: %s", MoneyJournal::describe(entry).c_str());
    return true;
}

std::vector<PrintJobPtr> JobResume::jobsOf(const UserInfo& user)
{
    std::vector<PrintJobPtr> jobs;
    if (!m_deps.journal || user.strUserId.empty()) return jobs;
    MoneyJournal::Read read = m_deps.journal->entriesOf(MoneyJournal::kVrkMonitor, user.strUserId);
    if (read.damaged) {
        LOG_ERROR("The money journal could not be read; it was set aside.");
        if (m_deps.notify) m_deps.notify(MoneyJournal::damagedNotice());
    }
    std::vector<MoneyJournal::Entry> told;
    for (MoneyJournal::Entry& entry : read.entries) {
        if (!(m_deps.claim ? m_deps.claim : JobMoneyEntry::claim)(entry.id)) continue;  // held by this run
        if (prepare(entry, user)) {
            jobs.push_back(JobMoneyEntry::jobFromJson(entry));
            restoreDeviceAccount(*jobs.back(), entry, user);
        }
        else if (entry.state == State::Notice)
            told.push_back(entry);
    }
    if (told.empty()) return jobs;
    for (const auto& e : told) LOG_ERROR("Telling the user of money in doubt: %s", MoneyJournal::describe(e).c_str());
    // Removed only once the user closed the notice: a kill while it shows brings it back.
    if (m_deps.notify && m_deps.notify(MoneyJournal::notice(told)))
        for (const auto& e : told) drop(e);
    return jobs;
}
