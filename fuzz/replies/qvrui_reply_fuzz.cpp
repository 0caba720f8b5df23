// Any bytes as the replies the widget library's windows read, through their real requests to a
// loopback fake in an offscreen application: the first byte picks the window, the rest is cut at
// NUL bytes into one reply per request (see ReplyPeer).
//  - the QR login: the login code's reply, then the polls; a login it takes can be handed on.
//  - the pay window: the pay answer, then the polls, then (given three pieces or more) the answer
//    to the poll a close asks for; it is accepted only on a paid answer, and it ends rejected only
//    when the service said the trade is not paid: never while money may have moved.
//  - a document's upload: the storage credentials (Oss::read_sts), then the upload service's
//    answer; a hand-off only goes out for a bucket and object storage accepts.
//  - a new document row: the server's check of the document, then its page count (with the
//    retries), or the upload and the document-id polls; a row is ready only with pages and a
//    document id, and the id it keeps is one the server and the push channel can name.
// A piece may set its status (a 4xx, a 5xx, a cut body; see ReplyPeer).
#include <json/json.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Alarm.h"
#include "Config.h"
#include "Files.h"
#include "LaunchArgument.h"
#include "Oss.h"
#include "PayWidget.h"
#include "OffscreenApp.h"
#include "QvrUIFile.h"
#include "QvrUILogin.h"
#include "ReplyPeer.h"
#include "platform/JsonFields.h"
#include "RunFolder.h"

namespace {

// Bounds each window's exchange well inside libFuzzer's -timeout.
constexpr int kLimitMs = 2000;
// A window that polls asks every millisecond: one that asked nothing for this long is waiting for
// nobody (no code to show, a refused payment).
constexpr int kIdleMs = 250;

struct Setup {
    Config* config = nullptr;
    QvrUIFile* file = nullptr;
    QString doc;
};

const Setup& setup()
{
    static const Setup* s = [] {
        // The login rows go to this run's own folder.
        const std::string dir = fuzzsupport::offscreenApp("qvrui_reply_fuzz");
        auto* s = new Setup;
        const std::string base = ReplyPeer::instance().baseUrl();
        std::ofstream(dir + "/config.json") << "{\"https_server\":\"" << base << "\",\"upload_service_url\":\"" << base
                                            << "\",\"oss_endpoint\":\"" << base << "\"}";
        s->config = new Config(QString::fromStdString(dir + "/config.json"));
        const std::string doc = dir + "/report.tar.pdf";
        std::ofstream(doc) << "%PDF-1.4\n";
        s->doc = QString::fromStdString(doc);
        s->file = new QvrUIFile(*s->config, QStringLiteral("fuzz-token"), QStringLiteral("7"), s->doc, nullptr);
        return s;
    }();
    return *s;
}

// Runs the event loop until done(), the window went idle, or the limit.
void runUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock, idle;
    clock.start();
    idle.start();
    size_t served = ReplyPeer::instance().served();
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (const size_t now = ReplyPeer::instance().served(); now != served) {
            served = now;
            idle.restart();
        }
        if (done() || idle.elapsed() > kIdleMs || clock.elapsed() > kLimitMs) loop.quit();
    });
    check.start(1);
    loop.exec();
}

// Every piece asked for once, or the window ended.
bool allAsked(size_t pieces, const bool& ended)
{
    return ended || ReplyPeer::instance().served() > pieces;
}

void login(size_t pieces)
{
    QvrUILogin window(*setup().config);
    window.set_poll_interval(1);
    bool ended = false;
    QObject::connect(&window, &QDialog::finished, [&] { ended = true; });
    window.retry(true);
    runUntil([&] { return allAsked(pieces, ended); });
    const bool accepted = ended && window.result() == QDialog::Accepted;
    if (accepted &&
        !launcharg::canHandOver({window.token.toStdString(), window.user_id.toStdString(), window.user_name.toStdString()}))
        std::abort();
    if (!ended) window.reject();
}

// The service's own "not paid yet" about the trade: a whole 200 whose body is a JSON object with a
// code other than 0. Only that may end a closed pay window as unpaid.
bool refusal(const std::string& piece)
{
    if (piece.size() >= 2 && piece[0] == ReplyPeer::kStatusMark) return false;
    Json::Value reply;
    if (!jsonfields::parseObject(piece, reply)) return false;
    const Json::Value& code = reply["code"];
    return code.isInt() && code.asInt() != 0;
}

// The pieces: the pay answer, the polls while the window is open, and last (given three pieces
// or more) the answer to every poll once the user closed it.
void pay(const std::string& body, unsigned char b)
{
    struct Polls {
        std::mutex mutex;
        bool closing = false;
        std::string last;  // the piece the last poll was answered with
    };
    auto polls = std::make_shared<Polls>();
    const std::vector<std::string> cut = fuzzsupport::splitAtNul(body);
    const size_t open = cut.size() > 2 ? cut.size() - 1 : cut.size();
    ReplyPeer::instance().answer([polls, cut, open](const fakes::RecordedRequest& request, size_t n) {
        std::lock_guard lock(polls->mutex);
        const std::string& piece = polls->closing ? cut.back() : cut[std::min(n, open - 1)];
        if (request.path.find("paySee") != std::string::npos) polls->last = piece;
        return ReplyPeer::replyOf(piece);
    });
    PayWidget window(*setup().config, QStringLiteral("fuzz-token"), 2 + b % 2, 5, 1 + b);
    window.set_poll_interval(1);
    window.set_close_delay(0);
    bool ended = false;
    QObject::connect(&window, &QDialog::finished, [&] { ended = true; });
    runUntil([&] { return allAsked(open, ended); });
    if (!ended) {
        {
            std::lock_guard lock(polls->mutex);
            polls->closing = true;
        }
        window.reject();  // the user closes: one more poll decides
        runUntil([&] { return ended; });
    }
    if (!ended) return;  // the closing poll still unanswered at the limit
    if ((window.result() == QDialog::Accepted) != window.paid()) std::abort();
    std::lock_guard lock(polls->mutex);
    // Money may have moved unless the service itself said this trade is not paid.
    if (window.result() == QDialog::Rejected && !window.out_trade_no().isEmpty() && !refusal(polls->last))
        std::abort();
}

void upload()
{
    const Config& config = *setup().config;
    Oss oss(setup().file, config.get_url(), config.get_upload_service_url(), config.get_oss_endpoint(), nullptr);
    bool ended = false;
    bool ok = false;
    oss.upload([&](bool done) {
        ended = true;
        ok = done;
    });
    runUntil([&] { return ended; });
    if (ok && !oss.target_valid()) std::abort();
}

bool settled(QvrUIFile::EFStatus status)
{
    return status == QvrUIFile::EF_READY || status == QvrUIFile::EF_UPLOAD_FAILED ||
           status == QvrUIFile::EF_CONVERT_FAILED;
}

void document()
{
    QvrUIFile row(*setup().config, QStringLiteral("fuzz-token"), QStringLiteral("7"), setup().doc, nullptr);
    QvrUIFile::Timings fast;
    fast.docid_interval_ms = 1;
    fast.docid_max_polls = 3;
    fast.docid_log_interval_ms = 0;
    fast.page_tries = 2;
    fast.page_retry_ms = 1;
    row.set_timings(fast);
    row.check_doc();
    runUntil([&] { return settled(row.get_status()); });
    const QString& id = row.m_document_id;
    if (!id.isEmpty() && !QvrUIFile::is_document_id(id)) std::abort();
    if (row.get_status() == QvrUIFile::EF_READY && (row.m_page_count < 1 || id.isEmpty())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    fuzzsupport::alarmToFuzzingThread();
    setup();
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 4 != 1) ReplyPeer::instance().answer(body);
    const size_t pieces = fuzzsupport::splitAtNul(body).size();
    switch (data[0] % 4) {
    case 0: login(pieces); break;
    case 1: pay(body, data[0] / 4); break;
    case 2: upload(); break;
    default: document(); break;
    }
    // Replies still on their way land on windows that are gone, and are dropped.
    QCoreApplication::processEvents();
    return 0;
}
