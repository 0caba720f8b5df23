// What the mail-order program resumes after a login from the money journal an earlier run left,
// in an offscreen application: the input is the journal up to the first NUL, then the service's
// answers apart at NUL bytes: the pay accounts the order page reads, then every poll (paySee) of a
// trade (see ReplyPeer; they are told apart by path). As the main window does, every entry is read
// as its money matter (OrderJournal::sort_kept) and resumed in the trade watch (its clock an hour
// after 1700000000), and the first one that needs the order page is shown on a fresh page; the
// watch's boxes are closed as a user would. Whatever the entries and answers: a start neither
// orders nor opens a code by itself; a matter lives on the page or in the watch, never both; a page
// shows only an order its entry holds, locked while money may have moved for it; and every entry
// is told, resumed or settled.
#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
constexpr int kSettleMs = 60;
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
// Order and code requests since the input began (on the peer's thread).
std::atomic<int> g_paying{0};

void answer(const std::string& replies)
{
    ReplyPeer::instance().answer([cut = fuzzsupport::splitAtNul(replies)](const fakes::RecordedRequest& request, size_t) {
        if (request.path.find("creatOrderwithfiles") != std::string::npos || request.path.find("thirdPay") != std::string::npos)
            ++g_paying;
        const bool poll = request.path.find("paySee") != std::string::npos;
        return ReplyPeer::replyOf(ReplyPeer::piece(cut, poll ? 1 : 0));
    });
}

void waitUntil(const std::function<bool()>& done)
{
    fuzzsupport::spinUntil(done, kLimitMs);
}

// A start as the main window makes it: the watch, the page, and the boxes closed.
void start(const std::vector<MoneyJournal::Entry>& entries)
{
    const OrderJournal::Kept kept = OrderJournal::sort_kept(entries);
    if (kept.told.size() + kept.matters.size() != entries.size()) std::abort();
    TradeWatch watch(setup().config->get_url(), MoneyJournal::defaultPath());
    watch.set_clock([] { return kNow; });
    CloudWidget2 page(*setup().config, std::make_unique<NoChoices>(), nullptr);
    page.set_watch(&watch);
    watch.set_elsewhere([&page](const std::string& id, const TradeWatch::Drive& d) { return page.drive(id, d); });
    std::vector<std::pair<std::string, std::string>> boxes;
    QObject::connect(&watch, &TradeWatch::tell, [&](const QString& id, const QString& tell, const QString&) {
        boxes.emplace_back(id.toStdString(), tell.toStdString());
    });
    std::optional<bool> shown;
    QObject::connect(&watch, &TradeWatch::wants_page, [&] {
        const std::vector<std::string> waiting = watch.waiting_for_page();
        if (shown || waiting.empty()) return;
        if (std::optional<MoneyMatter> m = watch.give(waiting.front()))
            page.take(std::move(*m), [&](bool s) { shown = s; });
    });
    for (MoneyMatter m : kept.matters) watch.resume(std::move(m), kept.shared);
    // The polls a start sends, answered on loopback within the settle time.
    const auto settle = [&] {
        waitUntil([&] { return page.stage() == CloudWidget2::Stage::Idle && (shown || watch.waiting_for_page().empty()); });
        fuzzsupport::spinUntil([] { return false; }, kSettleMs);
    };
    settle();
    for (const auto& [id, tell] : std::exchange(boxes, {})) watch.told(id, tell);
    settle();

    if (g_paying.load() != 0) std::abort();  // an order or a code without the user
    for (const MoneyMatter& m : kept.matters)
        if (watch.watching(m.id()) && page.holds(m.id())) std::abort();
    if (const MoneyMatter* m = page.matter()) {
        if (shown != true) std::abort();
        if (!OrderJournal::order_of(m->toEntry())) std::abort();
        if (m->orderFixed() && !page.locked()) std::abort();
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
    g_paying = 0;
    start(read.entries);
    // Replies that came after their window went, and the objects they leave for deletion: freed
    // now, so memory held after an input is a leak and libFuzzer's per-input check stays on.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fuzzsupport::emptyFolder(setup().folder);
    return 0;
}
