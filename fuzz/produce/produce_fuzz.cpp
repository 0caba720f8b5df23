// The production server's three handlers on any body. The first byte picks the handler (modulo 3),
// whether the body, when it is an object, gets a valid signature (0x80), so the checks behind the
// signature are reached too, and whether a signed print is sent twice (0x40), as a partner's retry
// or a replay is. A signed print names a small real PDF in the run's private folder, so its pages
// are counted and it is converted with the real programs; nothing takes the job, and the server's
// waits run on a clock that passes at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Alarm.h"
#include "Files.h"
#include "RunFolder.h"
#include "httpapi.h"
#include "jobs/HttpServer.h"
#include "platform/JsonFields.h"

namespace {

const char* const kKey = "fuzz-produce-key-20c";

// A one-page PDF, the smallest a partner would send, with the cross-reference table qpdf asks for
// (a PDF it has to repair counts no pages).
std::string onePagePdf()
{
    const char* const objects[] = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                   "<</Type/Page/Parent 2 0 R/MediaBox[0 0 60 80]>>"};
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        xref += entry;
        pdf += std::to_string(i + 1) + " 0 obj" + objects[i] + "endobj\n";
    }
    const size_t start = pdf.size();
    return pdf + xref + "trailer<</Size 4/Root 1 0 R>>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
}

struct Setup {
    std::string pdf;
    std::string temp;
    HttpServer* server = nullptr;
};

// Waits pass in no time: the clock moves on by each sleep.
WaitClock instantClock()
{
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    return {[now] { return *now; }, [now](std::chrono::milliseconds d) { *now += d; }};
}

const Setup& setup()
{
    static const Setup* s = [] {
        auto* s = new Setup;
        const std::string dir = fuzzsupport::runFolder("produce_fuzz");
        s->pdf = dir + "/order.pdf";
        fuzzsupport::writeFile(s->pdf, onePagePdf());
        s->temp = dir + "/temp";
        static ProduceData orders([] { return std::string(kKey); }, 64);
        HttpServerConfig c;
        c.port = 0;
        c.tempDir = s->temp;
        c.signKey = [] { return std::string(kKey); };
        c.clock = instantClock();
        c.pageCountTimeoutMs = 5000;
        c.convertTimeoutMs = 5000;
        fuzzsupport::withoutAlarm([&] { s->server = new HttpServer(nullptr, c, orders); });
        return s;
    }();
    return *s;
}

std::string joined(const Json::Value& request, std::initializer_list<const char*> keys)
{
    std::string out;
    for (const char* k : keys) out += jsonfields::text(request, k);
    return out;
}

// The body with the signature a partner would compute for it.
std::string signedBody(const std::string& body, bool produce)
{
    Json::Value request;
    if (!jsonfields::parseObject(body, request)) return body;
    if (produce) {
        request["file"] = setup().pdf;
        request["sign"] = md5HexOf(
            joined(request, {"orderid", "device", "file", "color", "copies", "size", "range", "duplex", "quiet"}), kKey);
    } else {
        request["sign"] = md5HexOf(joined(request, {"file", "color", "copies", "size", "range", "duplex"}), kKey);
    }
    return request.toStyledString();
}

void answered(const std::string& response)
{
    Json::Value reply;
    if (!jsonfields::parseObject(response, reply) || !reply["code"].isInt()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    fuzzsupport::alarmToFuzzingThread();
    HttpServer& server = *setup().server;
    const uint8_t mode = data[0];
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    int status = 0;
    std::string response;
    switch (mode % 3) {
    case 0:
        if (mode & 0x80) body = signedBody(body, true);
        for (int i = 0; i < (mode & 0x40 ? 2 : 1); ++i) {
            server.produce(body, status, response);
            answered(response);
        }
        fuzzsupport::emptyFolder(setup().temp);  // the converted jobs nobody takes
        break;
    case 1:
        server.brevantoa(mode & 0x80 ? signedBody(body, false) : body, status, response);
        answered(response);
        break;
    default:
        server.produce_manual(body, status, response);
        answered(response);
        break;
    }
    return 0;
}
