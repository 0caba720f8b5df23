// What VrkMonitor reopens after a login from the money journal an earlier run left. The input's
// first byte: bit 0 picks the reader (the per-job window's JobResume, or the mail-order window's
// MailOrderJournal with its trade watch), bit 1 whether the user closes the notice, bits 2-3 the
// run mode (modulo 3), bits 4-7 whose kept job files are gone (the n-th id of the journal takes
// bit 4 + n % 4). The rest is the journal up to the first NUL, then the service's answers cut at
// NUL bytes (see ReplyPeer): the QR payment's polls (paySee), then the device lists the printer is
// found in again.
// Every plain entry id gets a kept job file under the kept root unless its bit says gone, so the
// entries that still have their files are resumed: a resumed job prints a file under the kept
// root, keeps its entry, which no longer says "in flight", and a resumed QR entry was written as
// paid first; a printer with an address is the kept one found again. Once the user closed the
// notice, nothing told is left in the journal. A kept mail order is one that can be finished; its
// QR trades are asked about as the window's watch does: a paid one is marked paid in the journal,
// only an unpaid one past its watch is given up, and the watch keeps the rest.
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Alarm.h"
#include "Files.h"
#include "ReplyPeer.h"
#include "RunFolder.h"
#include "cloud/JobMoneyEntry.h"
#include "cloud/JobResume.h"
#include "cloud/MailOrderJournal.h"
#include "cloud/MailOrderTradeWatch.h"
#include "jobs/KeptJobFiles.h"

namespace {

using State = MoneyJournal::State;
const char* const kUser = "7";
// The clock of every input: 2.5 hours after most seeds' entries, so a code shown then is past its
// two hours in the job window and in the mail-order watch alike; the seeds' codes shown 1000 s
// before it are within them.
constexpr int64_t kNow = 1700000000 + 9000;

struct Setup {
    std::string journal;
    std::string kept;  // the kept jobs' folder
    std::string pcl;   // the job file every kept entry gets
};

const Setup& setup()
{
    static const Setup* s = [] {
        auto* s = new Setup;
        const std::string dir = fuzzsupport::runFolder("resume_fuzz");
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        // Where the mail-order watch marks a paid trade: the journal every reader of the run reads.
        s->journal = MoneyJournal::defaultPath();
        std::filesystem::create_directories(std::filesystem::path(s->journal).parent_path());
        s->kept = dir + "/kept-jobs";
        s->pcl = fuzzsupport::jobFile(dir);
        ReplyPeer::instance();
        return s;
    }();
    return *s;
}

UserInfo user()
{
    return {"fuzz-token", kUser, u"fuzz"};
}

// The journal's entries as written, by id: their state names.
std::map<std::string, std::string> statesOf(const std::string& journal)
{
    std::map<std::string, std::string> states;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(journal.data(), journal.data() + journal.size(), &root, &errors) || !root.isObject()) return states;
    const Json::Value& entries = root["entries"];
    if (!entries.isArray()) return states;
    for (const Json::Value& e : entries)
        if (e.isObject() && e["id"].isString()) states[e["id"].asString()] = e["state"].isString() ? e["state"].asString() : "";
    return states;
}

// Kept job files for every entry whose bit does not say gone; returns the ids that keep them.
std::map<std::string, bool> keepFiles(const std::map<std::string, std::string>& states, unsigned char flags)
{
    std::map<std::string, bool> kept;
    const KeptJobFiles files(setup().kept);
    size_t n = 0;
    for (const auto& [id, state] : states) {
        const bool gone = flags & (0x10 << (n++ % 4));
        kept[id] = !gone && files.keep(id, setup().pcl, "").has_value();
    }
    return kept;
}

void jobWindow(unsigned char flags, const std::map<std::string, std::string>& states)
{
    const std::map<std::string, bool> kept = keepFiles(states, flags);
    auto journal = std::make_shared<MoneyJournal>(setup().journal);
    JobResume::Deps deps;
    deps.journal = journal;
    deps.keptRoot = setup().kept;
    deps.baseUrl = ReplyPeer::instance().baseUrl();
    deps.timeoutMs = 2000;
    deps.runMode = flags / 4 % 4 % 3;
    deps.agencyId = 5;
    deps.now = [] { return kNow; };
    const bool closed = flags & 2;
    deps.notify = [closed](const std::string&) { return closed; };
    deps.claim = [](const std::string&) { return true; };
    const std::vector<PrintJobPtr> jobs = JobResume(deps).jobsOf(user());

    const KeptJobFiles files(setup().kept);
    for (const PrintJobPtr& job : jobs) {
        const std::optional<MoneyJournal::Entry> entry = journal->get(job->strMoneyEntry);
        if (!entry || entry->state == State::InFlight || entry->state == State::Notice) std::abort();
        // It prints what was kept for it, and nothing from elsewhere.
        const auto found = kept.find(entry->id);
        if (found == kept.end() || !found->second || !files.holds(job->strPclPath)) std::abort();
        const JobMoneyEntry parts = JobMoneyEntry::fromJson(entry->resume);
        // A shown code reopens only once the service said paid, and that is written first.
        if (states.at(entry->id) == "qr_shown" && parts.pay && entry->state != State::PaidNotConfirmed) std::abort();
        const PrinterInfo& printer = job->oPrinterInfo;
        if (!printer.strIP.empty() && (printer.nID != parts.device.nID || printer.strCode != parts.device.strCode))
            std::abort();
    }
    if (!closed) return;
    for (const MoneyJournal::Entry& e : journal->entriesOf(MoneyJournal::kVrkMonitor, kUser).entries)
        if (e.state == State::Notice) std::abort();
}

void watch(const std::vector<MailOrderKept>& trades)
{
    MailOrderTradeWatch watch;
    for (const MailOrderKept& k : trades) watch.add(k);
    const std::vector<MailOrderTradeWatch::Verdict> verdicts =
        MailOrderTradeWatch::ask(watch.trades(), kNow, 2000, true);
    if (verdicts.size() != trades.size()) std::abort();
    size_t left = 0;
    for (const MailOrderTradeWatch::Verdict& v : verdicts) {
        const MoneyMatter& m = *v.kept.matter;
        const std::optional<MoneyJournal::Entry> e = MoneyJournal(setup().journal).get(v.kept.id);
        // A box names its trade, and its entry stays until the user closed it.
        for (const MoneyMatter::Action& tell : v.tells)
            if (!e || (!tell.trade.empty() && tell.words.find(tell.trade) == std::string::npos)) std::abort();
        // A trade the service called paid and not used is told, or its matter needs its window,
        // and its entry stays.
        for (const MoneyMatter::Trade& t : m.trades()) {
            if (t.heard != MoneyMatter::Heard::Paid || t.readBack || t.use != MoneyMatter::Use::Open) continue;
            if (!e || (!v.reopen && m.windowClosed())) std::abort();
        }
        if (!m.watched().empty() || !m.tellsOut().empty()) ++left;
    }
    watch.settle(verdicts);
    if (watch.trades().size() != left) std::abort();
}

void mailOrderWindow()
{
    MailOrderJournal journal(setup().journal);
    const MailOrderJournal::Start start = journal.entriesOf(user(), ReplyPeer::instance().baseUrl());
    std::vector<MailOrderKept> shown;
    for (const MailOrderKept& k : start.orders) {
        const bool qr = k.plan.payType != 1;
        // Read through its matter, which names its trades itself (a QR order's entry may name none);
        // a balance order's entry names no trade.
        if (k.plan.amount <= 0 || k.documentId.empty() || !k.matter || (!qr && !k.trade.empty()) ||
            k.plan.user.strUserId != kUser ||
            k.view.options.paperSize < 1 || k.view.options.paperSize > 4)
            std::abort();
        if (k.state == State::QrShown) shown.push_back(k);
    }
    for (const MoneyJournal::Entry& e : start.notices) journal.remove(e.id);
    watch(shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    fuzzsupport::alarmToFuzzingThread();
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nul = input.find('\0');
    const std::string written = input.substr(0, nul);
    fuzzsupport::writeFile(setup().journal, written);
    ReplyPeer::instance().answer(nul == std::string::npos ? std::string() : input.substr(nul + 1));
    if (data[0] & 1)
        mailOrderWindow();
    else
        jobWindow(data[0], statesOf(written));
    // The journal, its lock and what was set aside.
    fuzzsupport::emptyFolder(std::filesystem::path(setup().journal).parent_path().string());
    std::error_code ec;
    std::filesystem::remove_all(setup().kept, ec);
    return 0;
}
