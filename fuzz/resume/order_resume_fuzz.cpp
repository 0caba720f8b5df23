// What the mail-order program reopens after a login from the money journal an earlier run left,
// in an offscreen application: the input is the journal up to the first NUL, then the service's
// answers apart at NUL bytes: the pay accounts the order page reads, then the poll (paySee) a pay
// code left on screen is asked about once (see ReplyPeer; they are told apart by path). The first
// order entry the start finds is read (OrderJournal::order_of) and reopened on a fresh order page
// (CloudWidget2::resume). A page that shows a resumed order is locked; one with nothing left to
// resume takes new choices, and a pay code said unpaid has left the journal.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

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

namespace {

constexpr int kLimitMs = 2000;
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

void waitFor(const std::optional<bool>& shown)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (shown || clock.elapsed() > kLimitMs) loop.quit();
    });
    check.start(1);
    loop.exec();
}

void resume(const MoneyJournal::Entry& entry)
{
    const std::optional<OrderJournal::Order> order = OrderJournal::order_of(entry);
    CloudWidget2 page(*setup().config, std::make_unique<NoChoices>(), nullptr);
    std::optional<bool> shown;
    page.resume(entry, [&](bool s) { shown = s; });
    waitFor(shown);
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
    for (const MoneyJournal::Entry& e : read.entries) {
        if (e.state == MoneyJournal::State::Notice) continue;
        resume(e);
        break;
    }
    QCoreApplication::processEvents();
    fuzzsupport::emptyFolder(setup().folder);
    return 0;
}
