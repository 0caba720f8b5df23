// What VrkMonitor's mail-order window does with the verdicts of its trade watch at a start, in an
// offscreen application: the input is the money journal up to the first NUL, then the answer to
// every paySee poll (see ReplyPeer; the window's lists get empty ones). The window resumes what
// the journal holds for its user (MailOrderSubmitFlow::resume), its clock 9000 s after 1700000000.
// A shown code the service called paid is never dropped (each code of an order): the window takes
// it over as its paid trade, or names it in a box, and its entry stays in the journal while the box shows.
#include <json/json.h>

#include <QApplication>
#include <QMessageBox>
#include <QThreadPool>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Alarm.h"
#include "Files.h"
#include "MoneyJournal.h"
#include "OffscreenApp.h"
#include "ReplyPeer.h"
#include "platform/JsonFields.h"
#include "cloud/MailOrderJournal.h"
#include "core/PrintJobInfo.h"
#include "ui/CCloudModeDlg_LargeFile.h"
#include "ui/MailOrderSubmitFlow.h"

namespace {

constexpr int kLimitMs = 3000;
constexpr int64_t kNow = 1700000000 + 9000;
const char* const kUser = "7";

struct Setup {
    std::string journal;
    std::string provinces;
};

const Setup& setup()
{
    static const Setup* s = [] {
        const std::string dir = fuzzsupport::offscreenApp("mail_order_window_fuzz");
        auto* s = new Setup;
        s->journal = MoneyJournal::defaultPath();
        std::filesystem::create_directories(std::filesystem::path(s->journal).parent_path());
        s->provinces = dir + "/province.json";
        fuzzsupport::writeFile(s->provinces, "[]");
        return s;
    }();
    return *s;
}

UserInfo user()
{
    return {"fuzz-token", kUser, u"fuzz"};
}

// The service's word that this trade is paid: a whole 200, code 0, and no other trade or order
// number named in its data.
bool paidWord(const std::string& piece, const std::string& trade)
{
    if (piece.size() >= 2 && piece[0] == ReplyPeer::kStatusMark) return false;
    Json::Value reply;
    if (!jsonfields::parseObject(piece, reply) || !reply["code"].isInt() || reply["code"].asInt() != 0)
        return false;
    const Json::Value& data = reply["data"];
    if (!data.isObject()) return true;
    const Json::Value& named = data["out_trade_no"];
    return !data.isMember("order_id") && (named.isNull() || (named.isString() && named.asString() == trade));
}

std::vector<std::string> boxTexts()
{
    std::vector<std::string> texts;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w)) texts.push_back(box->text().toStdString());
    return texts;
}

void runUntil(const std::function<bool()>& done)
{
    fuzzsupport::spinUntil(done, kLimitMs);
}

void windowResumes(const std::string& poll)
{
    const MailOrderJournal::Start start = MailOrderJournal(setup().journal).entriesOf(user(), ReplyPeer::instance().baseUrl());
    _tagPrintJobInfo job;
    auto window = std::make_unique<CCloudModeDlg_LargeFile>(
        MailOrderController::Deps{ReplyPeer::instance().baseUrl(), user()}, job, nullptr, setup().provinces);
    MailOrderSubmitFlow* flow = MailOrderSubmitFlow::install(*window);
    flow->setClock([] { return kNow; });
    flow->setOrderTimeout(2000);
    flow->resume();
    bool settled = false;
    runUntil([&] { return (settled = !flow->watching() && !flow->busy()); });
    if (!settled) return;  // an answer still on its way at the limit
    const std::vector<std::string> boxes = boxTexts();
    for (const MailOrderKept& k : start.orders) {
        if (k.state != MoneyJournal::State::QrShown || !k.matter) continue;
        // Every code of the order left open and not yet told, once the service calls it paid.
        for (const MoneyMatter::Trade& t : k.matter->trades()) {
            if (t.use != MoneyMatter::Use::Open || t.told || !paidWord(poll, t.number)) continue;
            bool told = flow->paidTrade() == t.number;
            for (const std::string& text : boxes) told = told || text.find(t.number) != std::string::npos;
            // Named to the user, and its entry stays until the box is closed.
            if (!told || !MoneyJournal(setup().journal).get(k.id)) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::alarmToFuzzingThread();
    setup();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string poll = nul == std::string::npos ? std::string() : input.substr(nul + 1);
    fuzzsupport::writeFile(setup().journal, input.substr(0, nul));
    ReplyPeer::instance().answer([poll](const fakes::RecordedRequest& request, size_t) {
        return ReplyPeer::replyOf(request.path.find("paySee") != std::string::npos ? poll : "{\"code\":0,\"data\":[]}");
    });
    windowResumes(poll);
    // The closed window's last polls and writes end before the next input (and before the exit
    // stops the peer under a request).
    QThreadPool::globalInstance()->waitForDone(kLimitMs);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fuzzsupport::emptyFolder(std::filesystem::path(setup().journal).parent_path().string());
    return 0;
}
