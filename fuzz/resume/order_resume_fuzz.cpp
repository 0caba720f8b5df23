// What the mail-order program reopens after a login from the money journal an earlier run left,
// in an offscreen application: the input is the journal up to the first NUL, then the service's
// answers apart at NUL bytes: the pay accounts the order page reads, then the poll (paySee) a pay
// code left on screen is asked about once (see ReplyPeer; they are told apart by path). The first
// order entry the start finds is read (OrderJournal::order_of) and reopened on a fresh order page
// (CloudWidget2::resume). A page that shows a resumed order is locked; one with nothing left to
// resume takes new choices, and a pay code said unpaid has left the journal.
// The other shown codes the start finds are watched as the program's trade watch does (TradeWatch,
// asked once, its clock an hour after 1700000000), and its verdicts taken as the main window takes
// them: a paid trade is written down as paid before it is told and reopens as a paid order; only
// an unpaid one past its code's time is given up, with its number in the words.
#include <QCoreApplication>
#include <QEvent>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Alarm.h"
#include "CloudWidget2.h"
#include "Config.h"
#include "Files.h"
#include "MoneyJournal.h"
#include "OrderJournal.h"
#include "OrderSource.h"
#include "OffscreenApp.h"
#include "ReplyPeer.h"
#include "RunFolder.h"
#include "Status.h"
#include "TradeWatch.h"

namespace {

constexpr int kLimitMs = 2000;
constexpr qint64 kNow = 1700000000 + 3600;
const char* const kUser = "7";

// Step 1 with nothing chosen: a resumed order brings all it needs in its entry.
class NoChoices : public OrderSource {
public:
    QList<QvrUIFile*> documents() const override { return {}; }
    Servicer* servicer() const override { return nullptr; }
    const Address* address() const override { return nullptr; }
    int documents_state() const override { return 1; }
};

struct Setup {
    Config* config = nullptr;
    std::string journal;
    std::string folder;
};

const Setup& setup()
{
    static const Setup* s = [] {
        const std::string dir = fuzzsupport::offscreenApp("order_resume_fuzz");
        auto* s = new Setup;
        const std::string base = ReplyPeer::instance().baseUrl();
        std::ofstream(dir + "/config.json") << "{\"https_server\":\"" << base << "\"}";
        s->config = new Config(QString::fromStdString(dir + "/config.json"));
        s->journal = MoneyJournal::defaultPath();
        s->folder = std::filesystem::path(s->journal).parent_path().string();
        std::filesystem::create_directories(s->folder);
        Status::instance()->set_user(QStringLiteral("fuzz-token"), QString::fromLatin1(kUser), QStringLiteral("fuzz"));
        return s;
    }();
    return *s;
}

// The pay accounts answer every request but the poll.
void answer(const std::string& replies)
{
    ReplyPeer::instance().answer([cut = fuzzsupport::splitAtNul(replies)](const fakes::RecordedRequest& request, size_t) {
        const bool poll = request.path.find("paySee") != std::string::npos;
        return ReplyPeer::replyOf(ReplyPeer::piece(cut, poll ? 1 : 0));
    });
}

void waitUntil(const std::function<bool()>& done)
{
    fuzzsupport::spinUntil(done, kLimitMs);
}

void resume(const MoneyJournal::Entry& entry)
{
    const std::optional<OrderJournal::Order> order = OrderJournal::order_of(entry);
    CloudWidget2 page(*setup().config, std::make_unique<NoChoices>(), nullptr);
    std::optional<bool> shown;
    page.resume(entry, [&](bool s) { shown = s; });
    waitUntil([&] { return shown.has_value(); });
    if (!shown) return;  // the poll still unanswered at the limit
    if (*shown && (!order || !page.locked())) std::abort();
    if (!*shown && order && page.locked()) std::abort();
    // Not reopened, an entry stays only as a trade that may still be paid, watched until its time is
    // over, or as a payment to claim the user is being told of.
    if (!*shown && order) {
        const std::optional<MoneyJournal::Entry> kept = MoneyJournal().get(entry.id);
        const bool claim = kept && !OrderJournal::replaced_by(*kept).empty();
        if (kept && !claim && (kept->state != MoneyJournal::State::QrShown || order->payment.out_trade_no.isEmpty()))
            std::abort();
    }
}

// What the main window does with a watched trade found paid: the order it reopens is a paid one.
void takePaid(const MoneyJournal::Entry& entry)
{
    const std::optional<MoneyJournal::Entry> kept = MoneyJournal().get(entry.id);
    if (!kept || kept->state != MoneyJournal::State::PaidNoOrder) std::abort();
    const std::optional<OrderJournal::Order> order = OrderJournal::order_of(entry);
    if (order && !order->paid) std::abort();
}

void takeExpired(const MoneyJournal::Entry& entry)
{
    if (kNow - entry.when < TradeWatch::kValiditySecs) std::abort();
    if (!OrderJournal::expired_text(entry).contains(QString::fromStdString(entry.trade))) std::abort();
}

void watch(const std::vector<MoneyJournal::Entry>& shown)
{
    if (shown.empty()) return;
    TradeWatch trades(setup().config->get_url(), MoneyJournal::defaultPath());
    trades.set_clock([] { return kNow; });
    size_t told = 0;
    QObject::connect(&trades, &TradeWatch::paid, [&](const MoneyJournal::Entry& e) { ++told, takePaid(e); });
    QObject::connect(&trades, &TradeWatch::expired, [&](const MoneyJournal::Entry& e) { ++told, takeExpired(e); });
    for (const MoneyJournal::Entry& e : shown) trades.watch(e);
    const size_t watched = trades.size();
    trades.check_now();
    waitUntil([&] { return told == watched; });
    if (trades.size() + told != watched) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::alarmToFuzzingThread();
    setup();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    fuzzsupport::writeFile(setup().journal, input.substr(0, nul));
    answer(nul == std::string::npos ? std::string() : input.substr(nul + 1));
    const MoneyJournal::Read read = MoneyJournal().entriesOf(MoneyJournal::kQvrdriver, kUser);
    std::vector<MoneyJournal::Entry> shown;
    bool resumed = false;
    for (const MoneyJournal::Entry& e : read.entries) {
        if (e.state == MoneyJournal::State::Notice) continue;
        if (!resumed)
            resume(e);
        else if (e.state == MoneyJournal::State::QrShown && !e.trade.empty())
            shown.push_back(e);
        resumed = true;
    }
    watch(shown);
    // Replies that came after their window went, and the objects they leave for deletion: freed
    // now, so memory held after an input is a leak and libFuzzer's per-input check stays on.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fuzzsupport::emptyFolder(setup().folder);
    return 0;
}
