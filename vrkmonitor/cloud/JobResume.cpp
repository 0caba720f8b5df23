#include "JobResume.h"

#include <ctime>
#include <deque>

#include "JobMoneyEntry.h"
#include "MoneyMatter.h"
#include "ShareController.h"
#include "core/CSettingData.h"
#include "core/ConfigMgr.h"
#include "jobs/KeptJobFiles.h"
#include "log.h"

using State = MoneyJournal::State;

namespace {

// What is known of an entry that cannot be resumed: never an empty line.
std::string knownParts(const MoneyJournal::Entry& e)
{
    std::string text = "程序：" + e.program;
    if (!e.order.empty()) text += "  订单号：" + e.order;
    if (!e.trade.empty()) text += "  交易号：" + e.trade;
    if (e.amountFen >= 0) text += "  金额：" + JobMoneyEntry::amountText(e);
    const std::string when = MoneyJournal::whenText(e.when);
    if (!when.empty()) text += "  时间：" + when;
    return text;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines) text += (text.empty() ? "" : "\n") + l;
    return text;
}

// Paid by the service's own word since this look began, and not used for anything yet.
bool paidNow(const MoneyMatter& m)
{
    for (const MoneyMatter::Trade& t : m.trades())
        if (t.use == MoneyMatter::Use::Open && t.heard == MoneyMatter::Heard::Paid && !t.readBack) return true;
    return false;
}

// A code past its validity that got no answer is asked once more in the same look, then told.
bool lastAskOpen(const MoneyMatter& m)
{
    for (const MoneyMatter::Trade& t : m.trades())
        if (t.lastAsk && t.use == MoneyMatter::Use::Open && t.heard != MoneyMatter::Heard::Paid) return true;
    return false;
}

}  // namespace

JobResume::Deps JobResume::Deps::fromApp(std::function<bool(const std::string&)> notify)
{
    Deps deps;
    deps.journal = std::make_shared<MoneyJournal>();
    deps.keptRoot = KeptJobFiles::defaultRoot();
    deps.baseUrl = ConfigMgr::instance()->getHttpsServer();
    deps.runMode = CSettingData::instance()->getRunMode();
    deps.agencyId = CSettingData::instance()->getAgencyId();
    deps.lanDevices = [](const std::string& token) { return ShareController::scannedBoxes(token, false); };
    deps.notify = std::move(notify);
    return deps;
}

JobResume::JobResume(Deps deps) : m_deps(std::move(deps)), m_api(m_deps.baseUrl, m_deps.timeoutMs)
{
    if (!m_deps.now) m_deps.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
}

std::string JobResume::paidAfterPrintText(const MoneyJournal::Entry& e, const std::string& printedOrder)
{
    return "有一笔扫码支付已到账（交易号：" + e.trade +
           (e.amountFen >= 0 ? "，金额：" + JobMoneyEntry::amountText(e) : std::string()) +
           "），但此任务已打印（订单号：" + printedOrder +
           "），不会再次打印。如这笔支付未用于该订单，请凭交易号联系客服退款。";
}

std::string JobResume::watchedText(const MoneyJournal::Entry& e)
{
    return "有一笔扫码支付正在确认中（交易号：" + e.trade +
           (e.amountFen >= 0 ? "，金额：" + JobMoneyEntry::amountText(e) : std::string()) +
           "）。如已付款，到账后此任务会自动打开，请勿重复支付。";
}

std::string JobResume::paidTwiceText(const MoneyJournal::Entry& e, const std::string& newerTrade)
{
    return "同一打印任务的两笔扫码支付都已到账（交易号：" + e.trade + "、" + newerTrade +
           (e.amountFen >= 0 ? "，每笔金额：" + JobMoneyEntry::amountText(e) : std::string()) +
           "）。此任务只打印一次，请凭交易号" + e.trade + "联系客服退款。";
}

void JobResume::drop(const MoneyJournal::Entry& entry)
{
    if (m_deps.journal->remove(entry.id)) KeptJobFiles(m_deps.keptRoot).drop(entry.id);
}

PrinterInfo JobResume::findPrinter(const PrinterInfo& kept, const UserInfo& user)
{
    const auto lists = m_api.deviceList(m_deps.runMode, user.strToken, user.strUserId, m_deps.agencyId);
    for (const CompanyInfo& account : lists.value)
        for (const PrinterInfo& d : account.vecDevices)
            if (d.nID == kept.nID && d.strCode == kept.strCode) return d;
    if (m_deps.lanDevices && !kept.strCode.empty()) {
        const auto lan = m_deps.lanDevices(user.strToken);
        const auto found = lan.find(kept.strCode);
        if (found != lan.end()) return found->second;
    }
    LOG_WARNING("Printer %d (%s) was not found again; the job resumes without it", kept.nID, kept.strCode.c_str());
    PrinterInfo lost = kept;
    lost.strIP.clear();
    lost.strDevicePassword.clear();
    lost.nDisplayState = 0;
    return lost;
}

void JobResume::carryOut(MoneyMatter& matter, MoneyMatter::Actions actions, MoneyJournal::Entry& entry,
                         const UserInfo& user, std::vector<std::string>& words)
{
    std::deque<MoneyMatter::Action> due(std::make_move_iterator(actions.begin()),
                                        std::make_move_iterator(actions.end()));
    auto then = [&due](MoneyMatter::Actions more) {
        for (MoneyMatter::Action& a : more) due.push_back(std::move(a));
    };
    while (!due.empty()) {
        MoneyMatter::Action a = std::move(due.front());
        due.pop_front();
        switch (a.what) {
            case MoneyMatter::Action::Do::AskTrade:
                then(matter.pollAnswer(a.trade, m_api.paySee(ShareApi::kPaySee, user.strToken, a.trade).outcome()));
                break;
            case MoneyMatter::Action::Do::WriteEntry:
                if (const MoneyJournal::Written written = m_deps.journal->put(a.entry); written) {
                    entry = a.entry;
                    then(matter.journalWritten());
                } else {
                    then(matter.journalRefused(written.fault));
                }
                break;
            case MoneyMatter::Action::Do::Tell:
                words.push_back(a.words);
                then(matter.told(a.tellId));  // the notice below tells it; its entry goes after
                break;
            case MoneyMatter::Action::Do::Log:
                LOG_INFO("%s", a.words.c_str());
                break;
            default:
                // No window here: a matter that needs one is reopened; what is told goes only
                // once the user closed the notice.
                break;
        }
    }
}

JobResume::Outcome JobResume::fromMatter(MoneyJournal::Entry& entry, const UserInfo& user, std::vector<Told>& told)
{
    // A newer code of the same job has an entry of its own: it is asked about only when this one
    // was paid too, so neither prints the job a second time.
    MoneyJournal::Entry own = entry;
    if (own.resume.isObject()) own.resume.removeMember("newer");
    std::string why;
    std::optional<MoneyMatter> matter = MoneyMatter::fromEntry(own, &why);
    if (!matter) {
        LOG_ERROR("Money in doubt that cannot be resumed (%s): %s", why.c_str(), MoneyJournal::describe(entry).c_str());
        entry.state = State::Notice;
        m_deps.journal->put(entry);
        told.push_back({entry, "有一笔支付记录无法恢复（" + knownParts(entry) +
                                   "）。此任务不会打印，请凭订单号或交易号联系客服处理。"});
        return Outcome::Tell;
    }
    matter->setPayload(entry.resume);
    const int64_t now = m_deps.now();
    std::vector<std::string> words;
    carryOut(*matter, matter->resumed(now), entry, user, words);
    if (lastAskOpen(*matter)) carryOut(*matter, matter->tick(now), entry, user, words);

    // A second paid trade of the job is told as a payment to claim, also when the job reopens.
    auto reopen = [&] {
        if (!words.empty()) told.push_back({entry, joined(words), false});
        return Outcome::Reopen;
    };
    const MoneyMatter::Charge charge = matter->charge();
    const bool nothingToPrint = charge == MoneyMatter::Charge::Printed || matter->setAside();
    if (!nothingToPrint && charge != MoneyMatter::Charge::None && charge != MoneyMatter::Charge::Refused) {
        LOG_ERROR("Money in doubt from an earlier run, reopened: %s", matter->describe().c_str());
        return reopen();
    }
    if (!nothingToPrint && paidNow(*matter)) {
        // Entries of older versions kept one code each, linked to the job's other codes.
        const JobMoneyEntry parts = JobMoneyEntry::fromJson(entry.resume);
        if (!parts.newerTrade.empty() &&
            m_api.paySee(ShareApi::kPaySee, user.strToken, parts.newerTrade).state == PayState::Paid) {
            LOG_ERROR("Two QR payments for one job, %s and %s: told, printed once", entry.trade.c_str(),
                      parts.newerTrade.c_str());
            told.push_back({entry, paidTwiceText(entry, parts.newerTrade)});
            return Outcome::Tell;
        }
        if (!parts.printedOrder.empty()) {
            LOG_ERROR("QR payment %s paid for a job that printed under order %s: told, not printed again",
                      entry.trade.c_str(), parts.printedOrder.c_str());
            told.push_back({entry, paidAfterPrintText(entry, parts.printedOrder)});
            return Outcome::Tell;
        }
        LOG_INFO("QR payment %s was paid after its code was shown: resumed as paid", entry.trade.c_str());
        return reopen();
    }
    if (!words.empty()) {
        // Past its validity, or paid and not this job's: told once with its number and amount.
        told.push_back({entry, joined(words), matter->watched().empty()});
        if (!matter->watched().empty()) return Outcome::Watch;
        return Outcome::Tell;
    }
    if (!matter->watched().empty()) {
        LOG_INFO("QR payment %s not paid yet; still watched", entry.trade.c_str());
        return Outcome::Watch;
    }
    told.push_back({entry, ""});
    return Outcome::Tell;
}

JobResume::Outcome JobResume::prepare(MoneyJournal::Entry& entry, const UserInfo& user, std::vector<Told>& told)
{
    // A matter left with nothing to print (printed, or set aside by the user) is still heard:
    // its trades are asked, what it owes is told.
    const std::optional<MoneyMatter> held = MoneyMatter::fromEntry(entry);
    if (held && (held->charge() == MoneyMatter::Charge::Printed || held->setAside()))
        return fromMatter(entry, user, told);
    if (entry.state == State::Notice) {
        told.push_back({entry, ""});
        return Outcome::Tell;
    }
    if (!KeptJobFiles(m_deps.keptRoot).filesOf(entry.id)) {
        // Nothing left to print: the numbers can only be told.
        LOG_ERROR("Money in doubt whose job files are gone: %s", MoneyJournal::describe(entry).c_str());
        entry.state = State::Notice;
        m_deps.journal->put(entry);
        told.push_back({entry, ""});
        return Outcome::Tell;
    }
    if (const std::string refusal = JobMoneyEntry::jobRefusal(entry); !refusal.empty()) {
        LOG_ERROR("Money in doubt whose job cannot be printed (%s): %s", refusal.c_str(),
                  MoneyJournal::describe(entry).c_str());
        entry.state = State::Notice;
        m_deps.journal->put(entry);
        told.push_back({entry, "有一笔支付记录中的打印任务无法恢复（" + knownParts(entry) + "）：" + refusal +
                                   "。此任务不会打印，请凭订单号或交易号联系客服处理。"});
        return Outcome::Tell;
    }
    // What the matter needs now: a trade read back is asked before it counts as paid, a request
    // in flight when the program ended is unknown now.
    return fromMatter(entry, user, told);
}

void JobResume::tell(const std::vector<Told>& told)
{
    std::vector<MoneyJournal::Entry> common;
    std::vector<std::string> texts;
    for (const Told& t : told) {
        if (t.done) LOG_ERROR("Telling the user of money in doubt: %s", MoneyJournal::describe(t.entry).c_str());
        const MoneyJournal::Entry& e = t.entry;
        if (!t.text.empty())
            texts.push_back(t.text);
        else if (e.order.empty() && e.trade.empty() && e.amountFen < 0)
            texts.push_back("有一笔支付记录无法恢复（" + knownParts(e) + "）。请在手机上查看订单和支付记录。");
        else
            common.push_back(e);
    }
    if (!common.empty()) texts.insert(texts.begin(), MoneyJournal::notice(common));
    std::string text;
    for (const std::string& t : texts) text += (text.empty() ? "" : "\n") + t;
    // Removed only once the user closed the notice: a kill while it shows brings it back.
    if (m_deps.notify && m_deps.notify(text))
        for (const Told& t : told)
            if (t.done) drop(t.entry);
}

std::vector<PrintJobPtr> JobResume::jobsOf(const UserInfo& user)
{
    std::vector<PrintJobPtr> jobs;
    if (!m_deps.journal || user.strUserId.empty()) return jobs;
    MoneyJournal::Read read = m_deps.journal->entriesOf(MoneyJournal::kVrkMonitor, user.strUserId);
    if (read.damaged) {
        LOG_ERROR("Telling the user of payment records that could not be read or resumed.");
        if (m_deps.notify) m_deps.notify(read.damagedText());
    }
    const auto claim = m_deps.claim ? m_deps.claim : KeptJobFiles::claim;
    std::vector<Told> told;
    std::vector<MoneyJournal::Entry> watched;
    for (MoneyJournal::Entry& entry : read.entries) {
        if (!claim(entry.id)) continue;  // held by this run
        switch (prepare(entry, user, told)) {
            case Outcome::Reopen: {
                PrintJobPtr job = JobMoneyEntry::jobFromJson(entry, m_deps.keptRoot);
                job->oPrinterInfo = findPrinter(JobMoneyEntry::fromJson(entry.resume).device, user);
                jobs.push_back(std::move(job));
                break;
            }
            case Outcome::Watch:
                KeptJobFiles::release(entry.id);  // asked again at the next look
                // Said once, so the user does not pay the job a second time meanwhile.
                if (KeptJobFiles::firstWatchTelling(entry.id)) watched.push_back(entry);
                break;
            case Outcome::Tell:
                break;
        }
    }
    for (const MoneyJournal::Entry& e : watched) told.push_back({e, watchedText(e), false});
    if (!told.empty()) tell(told);
    return jobs;
}
