#include "JobResume.h"

#include <ctime>
#include <deque>
#include <set>

#include "JobMoneyEntry.h"
#include "ShareController.h"
#include "core/CSettingData.h"
#include "core/ConfigMgr.h"
#include "jobs/KeptJobFiles.h"
#include "log.h"

using State = MoneyJournal::State;
using Do = MoneyMatter::Action::Do;

namespace {

// Entries the windows of this run handed on, with the boxes they did not get closed.
std::mutex handMutex;
std::map<std::string, std::vector<JobResume::Told>>& handedOn()
{
    static std::map<std::string, std::vector<JobResume::Told>> handed;
    return handed;
}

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

}  // namespace

// One entry the look holds: its matter, and the boxes it told that the user has not closed.
struct JobResume::Held {
    MoneyMatter matter;
    std::vector<Told> boxes;
    bool fresh = false;   // read back after the program ended, in this look
    bool reopen = false;  // the matter asked for its window
    bool gone = false;    // its entry left the journal
};

// What one look tells besides the matters' boxes: entries that hold no matter, told and then
// removed, and the lines of jobs that cannot be reopened.
struct JobResume::Round {
    std::vector<MoneyJournal::Entry> notices;  // older notices
    std::vector<MoneyJournal::Entry> told;     // told with a line of their own, then removed
    std::vector<std::string> lines;
    std::vector<Held*> looked;
};

JobResume::Deps JobResume::Deps::fromApp()
{
    Deps deps;
    deps.journal = std::make_shared<MoneyJournal>();
    deps.keptRoot = KeptJobFiles::defaultRoot();
    deps.baseUrl = ConfigMgr::instance()->getHttpsServer();
    deps.runMode = CSettingData::instance()->getRunMode();
    deps.agencyId = CSettingData::instance()->getAgencyId();
    deps.lanDevices = [](const std::string& token) { return ShareController::scannedBoxes(token, false); };
    return deps;
}

JobResume::JobResume(Deps deps) : m_deps(std::move(deps)), m_api(m_deps.baseUrl, m_deps.timeoutMs)
{
    if (!m_deps.now) m_deps.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    if (!m_deps.claim) m_deps.claim = KeptJobFiles::claim;
}

JobResume::~JobResume() = default;

void JobResume::takeOver(const std::string& id, std::vector<Told> boxes)
{
    std::lock_guard lock(handMutex);
    std::vector<Told>& kept = handedOn()[id];
    for (Told& t : boxes) kept.push_back(std::move(t));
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

// The matter's actions of this look: its polls and journal writes at once, its boxes kept for
// the notice, a window asked for.
void JobResume::drive(Held& held, MoneyMatter::Actions actions, const UserInfo& user)
{
    MoneyMatter& matter = held.matter;
    std::deque<MoneyMatter::Action> due(std::make_move_iterator(actions.begin()),
                                        std::make_move_iterator(actions.end()));
    auto then = [&due](MoneyMatter::Actions more) {
        for (MoneyMatter::Action& a : more) due.push_back(std::move(a));
    };
    while (!due.empty()) {
        MoneyMatter::Action a = std::move(due.front());
        due.pop_front();
        switch (a.what) {
            case Do::AskTrade:
                then(matter.pollAnswer(a.trade, m_api.paySee(ShareApi::kPaySee, user.strToken, a.trade).outcome()));
                break;
            case Do::WriteEntry:
                if (const MoneyJournal::Written written = m_deps.journal->put(a.entry); written)
                    then(matter.journalWritten());
                else
                    then(matter.journalRefused(written.fault));
                break;
            case Do::RemoveEntry:
                if (m_deps.journal->remove(matter.id())) {
                    KeptJobFiles(m_deps.keptRoot).drop(matter.id());
                    held.gone = true;
                } else {
                    LOG_ERROR("A settled entry could not be removed: %s", matter.describe().c_str());
                }
                break;
            case Do::Tell:
                held.boxes.push_back({a.tellId, a.words});
                break;
            case Do::Reopen:
                held.reopen = true;
                break;
            case Do::Log:
                LOG_INFO("%s", a.words.c_str());
                break;
            default:
                break;  // no window here: one the matter needs is reopened below
        }
    }
}

// The look takes the entry: one it holds, one a window handed on (read back, as it stands), or
// one read back after the program ended (resumed). Null when another part of this run holds it,
// or when it holds no matter (told in the round, then removed).
JobResume::Held* JobResume::take(MoneyJournal::Entry& e, const std::vector<std::string>& shared,
                                 std::vector<Told>& handed, bool wasHanded, Round& round)
{
    if (const auto found = m_held.find(e.id); found != m_held.end()) return found->second.get();
    if (!wasHanded && !m_deps.claim(e.id)) return nullptr;
    std::string why;
    std::optional<MoneyMatter> matter = MoneyMatter::fromEntry(e, &why);
    if (!matter) {
        LOG_ERROR("Money that cannot be resumed (%s): %s", why.c_str(), MoneyJournal::describe(e).c_str());
        if (e.state == State::Notice) {
            round.notices.push_back(e);
        } else {
            round.lines.push_back("有一笔支付记录无法恢复（" + knownParts(e) +
                                  "）。此任务不会打印，请凭订单号或交易号联系客服处理。");
            round.told.push_back(e);
        }
        return nullptr;
    }
    auto held = std::make_unique<Held>(Held{std::move(*matter)});
    Held& h = *held;
    m_held[e.id] = std::move(held);
    if (wasHanded) {
        h.boxes = std::move(handed);
        return &h;
    }
    h.fresh = true;
    return &h;
}

bool JobResume::tell(Round& round, const Notify& notify)
{
    std::string text;
    auto add = [&text](const std::string& line) {
        if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
    };
    if (!round.notices.empty()) add(MoneyJournal::notice(round.notices));
    for (const std::string& line : round.lines) add(line);
    for (const Held* h : round.looked)
        for (const Told& box : h->boxes) add(box.words);
    if (text.empty()) return true;
    // What it tells leaves only once the user closed it: a kill while it shows brings it back.
    return notify && notify(text);
}

PrintJobPtr JobResume::reopen(Held& held, const UserInfo& user)
{
    const MoneyJournal::Entry e = held.matter.toEntry();
    PrintJobPtr job = JobMoneyEntry::jobFromJson(e, m_deps.keptRoot);
    if (job->strPclPath.empty()) return nullptr;
    job->oPrinterInfo = findPrinter(JobMoneyEntry::fromJson(e.resume).device, user);
    LOG_ERROR("Money in doubt, reopened in its window: %s", held.matter.describe().c_str());
    return job;
}

std::vector<PrintJobPtr> JobResume::jobsOf(const UserInfo& user, const Notify& notify)
{
    return look(user, notify, true);
}

std::vector<PrintJobPtr> JobResume::watch(const UserInfo& user, const Notify& notify)
{
    return look(user, notify, false);
}

std::vector<PrintJobPtr> JobResume::look(const UserInfo& user, const Notify& given, bool everyTrade)
{
    std::lock_guard look(m_mutex);
    std::vector<PrintJobPtr> jobs;
    if (!m_deps.journal || user.strUserId.empty()) return jobs;
    const Notify& notify = given ? given : m_deps.notify;
    MoneyJournal::Read read = m_deps.journal->entriesOf(MoneyJournal::kVrkMonitor, user.strUserId);
    if (read.damaged) {
        LOG_ERROR("Telling the user of payment records that could not be read or resumed.");
        if (notify) notify(read.damagedText());
    }
    std::map<std::string, std::vector<Told>> handed;
    {
        std::lock_guard lock(handMutex);
        handed.swap(handedOn());
    }
    const int64_t now = m_deps.now();
    const std::vector<std::string> shared = MoneyMatter::tradesInSeveral(read.entries);
    Round round;
    std::set<std::string> present;
    for (MoneyJournal::Entry& e : read.entries) {
        present.insert(e.id);
        const auto hand = handed.find(e.id);
        std::vector<Told> boxes;
        const bool wasHanded = hand != handed.end() && !m_held.count(e.id);
        if (hand != handed.end()) {
            boxes = std::move(hand->second);
            handed.erase(hand);
        }
        Held* h = take(e, shared, boxes, wasHanded, round);
        if (!h) continue;
        round.looked.push_back(h);
        MoneyMatter& m = h->matter;
        if (!h->fresh) {
            if (everyTrade || m.dueToAsk(now)) drive(*h, m.tick(now), user);
            continue;
        }
        // Read back after the program ended: a trade in two entries is never used, then what it
        // needs now (a request in flight then is unknown now, every trade is asked).
        for (const std::string& trade : shared)
            if (m.trade(trade)) drive(*h, m.sharedTrade(trade), user);
        drive(*h, m.resumed(now), user);
        // A job that cannot print any more is told so; its open trades stay watched.
        std::string gone;
        if (!KeptJobFiles(m_deps.keptRoot).filesOf(e.id))
            gone = "打印文件已不在";
        else if (const std::string refusal = JobMoneyEntry::jobRefusal(e); !refusal.empty())
            gone = refusal;
        if (!gone.empty() && (m.needsWindow() || !m.watched().empty())) {
            LOG_ERROR("Money whose job cannot be printed (%s): %s", gone.c_str(), m.describe().c_str());
            round.lines.push_back("上次的打印任务无法恢复（" + knownParts(e) + "）：" + gone + "。");
            drive(*h, m.jobLost(), user);
        }
    }
    // Handed on for an entry this user does not have (yet): kept for a later look.
    if (!handed.empty()) {
        std::lock_guard lock(handMutex);
        for (auto& [id, boxes] : handed) {
            std::vector<Told>& kept = handedOn()[id];
            kept.insert(kept.begin(), std::make_move_iterator(boxes.begin()), std::make_move_iterator(boxes.end()));
        }
    }
    // Held for an entry that left the journal: nothing more to do.
    const bool readWhole = read.fault == MoneyJournal::Fault::None;
    for (auto it = m_held.begin(); readWhole && it != m_held.end();) {
        if (it->second->matter.user() == user.strUserId && !present.count(it->first)) {
            KeptJobFiles::release(it->first);
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    // A trade still open at the start is said once, so the user does not pay the job again.
    for (const Held* h : round.looked)
        if (h->fresh && !h->gone && !h->matter.needsWindow() && !h->matter.watched().empty() &&
            KeptJobFiles::firstWatchTelling(h->matter.id()))
            round.lines.push_back(h->matter.reopenedWords());

    if (tell(round, notify)) {
        for (const MoneyJournal::Entry& e : round.notices) m_deps.journal->remove(e.id);
        for (const MoneyJournal::Entry& e : round.told)
            if (m_deps.journal->remove(e.id)) KeptJobFiles(m_deps.keptRoot).drop(e.id);
        for (Held* h : round.looked) {
            std::vector<Told> boxes = std::move(h->boxes);
            h->boxes.clear();
            for (const Told& box : boxes) drive(*h, h->matter.told(box.id), user);
        }
    }
    for (Held* h : round.looked) {
        const std::string id = h->matter.id();
        if (h->gone) {
            KeptJobFiles::release(id);
            m_held.erase(id);
            continue;
        }
        const bool wanted = h->reopen || h->matter.needsWindow();
        if (wanted && h->boxes.empty() && !h->matter.jobIsLost()) {
            if (PrintJobPtr job = reopen(*h, user)) {
                jobs.push_back(std::move(job));
                m_held.erase(id);  // its window holds it now
                continue;
            }
        }
        h->fresh = false;
        h->reopen = false;
    }
    return jobs;
}
