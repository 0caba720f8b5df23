// What VrkMonitor reopens after a login from the money journal an earlier run left: the input's
// first byte picks the reader (the per-job window's JobResume, or the mail-order window's
// MailOrderJournal), whether the user closes the notice, and the run mode; the rest is the journal
// up to the first NUL, then the service's answers cut at NUL bytes (see ReplyPeer): the QR
// payment's poll (paySee) and the device lists the printer account is found in again. "@PCL" in
// the journal names a kept job file that exists, so the entries that still have their files are
// resumed. A resumed job keeps its entry, which no longer says "in flight"; once the user closed
// the notice, nothing told is left in the journal; a kept mail order is one that can be finished.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Alarm.h"
#include "Files.h"
#include "ReplyPeer.h"
#include "RunFolder.h"
#include "cloud/JobMoneyEntry.h"
#include "cloud/JobResume.h"
#include "cloud/MailOrderJournal.h"

namespace {

using State = MoneyJournal::State;
const char* const kUser = "7";

struct Setup {
    std::string journal;
    std::string kept;  // the kept jobs' folder
    std::string pcl;   // a kept job file that exists
};

const Setup& setup()
{
    static const Setup* s = [] {
        auto* s = new Setup;
        const std::string dir = fuzzsupport::runFolder("resume_fuzz");
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        s->journal = dir + "/money-journal.json";
        s->kept = dir + "/kept";
        s->pcl = dir + "/job.pcl";
        fuzzsupport::writeFile(s->pcl, "\x1b%-12345X@PJL\n");
        ReplyPeer::instance();
        return s;
    }();
    return *s;
}

UserInfo user()
{
    return {"fuzz-token", kUser, u"fuzz"};
}

void jobWindow(unsigned char flags)
{
    auto journal = std::make_shared<MoneyJournal>(setup().journal);
    JobResume::Deps deps;
    deps.journal = journal;
    deps.keptRoot = setup().kept;
    deps.baseUrl = ReplyPeer::instance().baseUrl();
    deps.timeoutMs = 2000;
    deps.runMode = flags / 4 % 3;
    deps.agencyId = 5;
    const bool closed = flags & 2;
    deps.notify = [closed](const std::string&) { return closed; };
    deps.claim = [](const std::string&) { return true; };
    const std::vector<PrintJobPtr> jobs = JobResume(deps).jobsOf(user());

    for (const PrintJobPtr& job : jobs) {
        const std::optional<MoneyJournal::Entry> kept = journal->get(job->strMoneyEntry);
        if (!kept || kept->state == State::InFlight || kept->state == State::Notice) std::abort();
        (void)JobMoneyEntry::fromJson(kept->resume);
    }
    if (!closed) return;
    for (const MoneyJournal::Entry& e : journal->entriesOf(MoneyJournal::kVrkMonitor, kUser).entries)
        if (e.state == State::Notice) std::abort();
}

void mailOrderWindow()
{
    MailOrderJournal journal(setup().journal);
    const MailOrderJournal::Start start = journal.entriesOf(user(), ReplyPeer::instance().baseUrl());
    for (const MailOrderKept& k : start.orders) {
        const bool qr = k.plan.payType != 1;
        if (k.plan.amount <= 0 || k.documentId.empty() || qr == k.trade.empty() || k.plan.user.strUserId != kUser ||
            k.view.options.paperSize < 1 || k.view.options.paperSize > 4)
            std::abort();
    }
    for (const MoneyJournal::Entry& e : start.notices) journal.remove(e.id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    fuzzsupport::alarmToFuzzingThread();
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t nul = input.find('\0');
    fuzzsupport::writeFile(setup().journal,
                           fuzzsupport::replaceAll(input.substr(0, nul), "@PCL", setup().pcl));
    ReplyPeer::instance().answer(nul == std::string::npos ? std::string() : input.substr(nul + 1));
    if (data[0] & 1)
        mailOrderWindow();
    else
        jobWindow(data[0]);
    std::error_code ec;
    std::filesystem::remove(setup().journal + ".bad", ec);
    std::filesystem::remove_all(setup().kept, ec);
    return 0;
}
