/*
 * Serves the local production endpoints on MHttpServer and turns a signed print request into a
 * converted job for the charge step. onRequest dispatches by path. For "/produce", the handler
 * checks the fields and signature, then claims the signed text in ProduceReplays so a repeat is
 * answered from the first request and never printed twice. startJob then validates the PDF, counts
 * its pages in a separate process, converts the page range with Ghostscript into a per-job PCL
 * file, and pushes the record onto m_jobRun. The request thread waits, up to wait_time, for a
 * final status and maps it to the reply. "/brevantoa" and "/brevantoa_ip" only register and look
 * up orders in ProduceData.
 */
#include "HttpServer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "ConstantTime.h"
#include "JobWaits.h"
#include "Redact.h"
#include "core/ConfigMgr.h"
#include "httpapi.h"
#include "log.h"
#include "platform/Folders.h"
#include "platform/JsonFields.h"
#include "platform/Process.h"
#include "platform/spool/PrinterConfig.h"

namespace fs = std::filesystem;

namespace {

const char* const kProduceKeys[] = {"orderid", "device", "file", "color", "copies",
                                    "size",    "range",  "duplex", "quiet", "sign"};
// These are the produce keys minus sign itself, in a fixed order that signedTextOf relies on.
const char* const kSignedKeys[] = {"orderid", "device", "file", "color", "copies", "size", "range", "duplex", "quiet"};

// A client's error is a 4xx, whatever the reply's own code says: a body of another form (400),
// a signature that does not hold (403); what fails on this side is a 5xx.
constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kServerError = 500;

constexpr size_t kLoggedBodyBytes = 512;
constexpr size_t kLoggedCommandBytes = 2048;
// A partner's request is a flat object of a dozen texts.
constexpr jsonfields::Budget kRequestBudget{256, 8};

// The body as a JSON object; an empty one, and why, when it is none.
Json::Value parseBody(const std::string& body, std::string& why)
{
    Json::Value root;
    // A failed parse gives an empty object, so each later lookup finds null and the field checks
    // refuse the request, with why kept for the log.
    if (!jsonfields::parseObject(body, root, &why, kRequestBudget)) return Json::Value(Json::objectValue);
    return root;
}

// A body in the log is an excerpt cut from its bytes, secrets masked, so a large body costs no
// more there than a small one.
std::string loggedBody(const std::string& body)
{
    // replyExcerpt bounds the text to kLoggedBodyBytes. The outer call gets SIZE_MAX, so only the
    // first cut limits the size.
    return logExcerpt(replyExcerpt(body, kLoggedBodyBytes), SIZE_MAX);
}

bool hasStrings(const Json::Value& request, std::initializer_list<const char*> keys)
{
    return std::all_of(keys.begin(), keys.end(), [&](const char* k) {
        const Json::Value& v = request[k];
        return v.isString() && !v.asString().empty();
    });
}

// Every produce key, sign included, must be a non-empty text. A number such as copies 2 instead of
// "2" is refused.
bool allStrings(const Json::Value& request)
{
    return std::all_of(std::begin(kProduceKeys), std::end(kProduceKeys), [&](const char* k) {
        const Json::Value& v = request[k];
        return v.isString() && !v.asString().empty();
    });
}

void reply(int& status, std::string& response, int httpStatus, int code, const char* msg,
           const std::string* printerIp = nullptr)
{
    Json::Value body(Json::objectValue);
    body["code"] = code;
    if (msg) body["msg"] = msg;
    if (printerIp) body["printer_ip"] = *printerIp;
    status = httpStatus;
    response = body.toStyledString();
}

// A decimal that is all digits (an optional sign aside); false for anything else.
bool parseInt(const std::string& text, long long& out)
{
    // Nine characters at most, so any accepted value fits in an int: "123456789" passes and
    // "1234567890" is refused. Trailing text such as "12a" leaves end on 'a' and fails.
    if (text.empty() || text.size() > 9) return false;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0';
}

// The text the signature covers: the signed values run together, as the partner signs them.
std::string signedTextOf(const Json::Value& request)
{
    std::string joined;
    // Values are joined with no separator: orderid "A1" followed by device "D7" starts the text as
    // "A1D7".
    for (const char* k : kSignedKeys) joined += request[k].asString();
    return joined;
}

// Uses atoi, so "2" gives 2 and non-numeric text gives 0. asCString is meant for string values,
// which allStrings ensures on the produce path.
int intOf(const Json::Value& request, const char* key) { return std::atoi(request[key].asCString()); }

bool paperRefused(const Json::Value& request)
{
    const std::string size = request["size"].asString();
    // An exact, case-sensitive match. These sizes are refused before any page count or conversion
    // runs.
    return size == "8K" || size == "16K" || size == "C6";
}

}  // namespace

// m_replays and m_refusedLog read m_config, not the moved-from parameter. This works only because
// m_config is declared before both of them.
HttpServer::HttpServer(MThreadQueue<PrintJobPtr>* jobRun, HttpServerConfig config, ProduceData& produce)
    : MHttpServer(config.listenAddress, config.port),
      m_jobRun(jobRun),
      m_config(std::move(config)),
      m_produce(produce),
      m_replays(m_config.clock.now, m_config.wallClock, m_config.replaysFile),
      m_refusedLog("refused requests to the production server", kLoggedRefusalsPerMinute, std::chrono::minutes(1), {},
                   m_config.clock.now)
{
    // Set before start() so the limit already holds for the first request.
    setMaxBodyBytes(kMaxBodyBytes);
    // Recreating the folder empty drops PCL files left from an earlier run. A failure is only
    // logged, and the server still starts.
    if (!m_config.tempDir.empty() && !platform::recreateEmptyPrivateDir(m_config.tempDir))
        LOG_ERROR("cannot prepare the folder %s", m_config.tempDir.c_str());
    start();
}

HttpServer::~HttpServer() { stopAndWait(); }

HttpServerConfig HttpServer::configFromSettings()
{
    ConfigMgr* cfg = ConfigMgr::instance();
    HttpServerConfig c;
    c.listenAddress = cfg->getProduceListen();
    c.port = cfg->getProducePort();
    c.gsProgram = cfg->getGsProgram();
    c.tempDir = platform::dataDir() + "/temp";
    c.replaysFile = platform::dataDir() + "/config/produce_replays";
    // The key is read through this function on every signature check, so a changed setting applies
    // without a restart. qpdfProgram and the timeouts keep their defaults.
    c.signKey = [] { return ConfigMgr::instance()->getProduceSignKey(); };
    return c;
}

int HttpServer::onRequest(const std::string&, const std::string& path, const HttpFields&, const HttpFields&,
                          const std::string& body, int& status, HttpFields& responseHeaders, std::string& responseBody)
{
    // Paths must match exactly; no handler looks at the query or headers.
    if (path == "/produce")
        produce(body, status, responseBody);
    else if (path == "/brevantoa")
        brevantoa(body, status, responseBody);
    else if (path == "/brevantoa_ip")
        produce_manual(body, status, responseBody);
    else {
        status = 404;
        responseBody = R"({"code":-1,"msg":"unsupport"})";
    }
    // Every answer, the 404 included, gets text/plain and its exact body length. The return value
    // is always 0.
    responseHeaders["Content-Type"] = "text/plain";
    responseHeaders["Content-Length"] = std::to_string(responseBody.size());
    return 0;
}

std::string HttpServer::allowedMethods(const std::string& path) const
{
    if (path == "/produce" || path == "/brevantoa") return "POST";
    if (path == "/brevantoa_ip") return "GET, POST";
    return {};
}

void HttpServer::onRefused(const std::string& clientAddress, int status, const char* why)
{
    // Refusals by the base server and by refuse() draw on the same m_refusedLog. Together they log
    // at most kLoggedRefusalsPerMinute entries a minute; the refusal itself happens either way.
    if (m_refusedLog.admit())
        LOG_INFO("production server: refused a request from %s with %d: %s", clientAddress.c_str(), status, why);
}

bool HttpServer::checkProduceSign(const Json::Value& request) const
{
    // The key is fetched anew for each request. An empty key or a sign that is not text fails the
    // check, so with no key set every produce request is refused with 403.
    std::string key = m_config.signKey ? m_config.signKey() : std::string();
    if (key.empty() || !request["sign"].isString()) return false;
    // The expected sign is md5HexOf over the joined signed values and the key. It is compared with
    // constantTimeEquals against the request's sign.
    return constantTimeEquals(md5HexOf(signedTextOf(request), key), request["sign"].asString());
}

std::string HttpServer::nameOfPdf(const std::string& path)
{
    // The name is the text between the last slash and the first ".pdf" after it: "/in/a.b.pdf"
    // gives "a.b". A path with no slash, or "/in/.pdf", gives an empty name, which startJob
    // refuses.
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    size_t ext = path.find(".pdf", slash);
    if (ext == std::string::npos || ext == slash + 1) return {};
    return path.substr(slash + 1, ext - slash - 1);
}

int HttpServer::waitSecondsOf(const Json::Value& request)
{
    const Json::Value& w = request["wait_time"];
    // A missing, non-integer, zero or negative wait_time gives 300 s. Larger values are capped, so
    // 5000 gives 3600.
    if (!w.isInt() || w.asInt() <= 0) return kDefaultWaitSeconds;
    return std::min(w.asInt(), kMaxWaitSeconds);
}

void HttpServer::produce(const std::string& body, int& status, std::string& response)
{
    std::string why;
    Json::Value request = parseBody(body, why);
    long long copies = 0;
    // Field shape and the copy count (1 to kMaxCopies) are checked before the signature. Both
    // failures answer "param error", with 400 for the shape and 403 for the signature.
    if (!allStrings(request) || !parseInt(request["copies"].asString(), copies) || copies < 1 || copies > kMaxCopies)
        return refuse("produce", body, why, status, response, kBadRequest, 1, "param error");
    if (!checkProduceSign(request)) return refuse("produce", body, why, status, response, kForbidden, 1, "param error");
    LOG_INFO("HttpServer::produce : %s", loggedBody(body).c_str());

    const std::string signedText = signedTextOf(request);
    // The replay claim comes after the signature check, so only signed requests that pass take a
    // replay entry. Identical signed values count as the same request.
    ProduceReplays::Claim claim = m_replays.claim(signedText);
    // Not the first such request: the answer comes from the first one's outcome, and nothing is
    // converted or queued.
    if (!claim.first) return answerRepeat(*claim.ticket, deadlineOf(request), status, response);

    PrintJobPtr job = startJob(request, status, response);
    if (!job) {
        // Nothing printed: a retry, once the file is there, is a request of its own.
        claim.ticket->refuse(status, response);
        m_replays.forget(signedText, claim.ticket);
        return;
    }
    // The job is recorded before the wait, so a repeat arriving meanwhile finds it Accepted and
    // waits on the same job.
    m_replays.accept(claim, job);
    // The deadline is taken only now, after conversion, so wait_time counts from the hand-over. A
    // 60-s conversion with the default 300 s lets the request run about 360 s.
    replyFinal(*job, waitFinalStatus(*job, deadlineOf(request)), status, response);
}

PrintJobPtr HttpServer::startJob(const Json::Value& request, int& status, std::string& response)
{
    // Only an absolute path to an existing regular PDF file is printed.
    const std::string file = request["file"].asString();
    struct stat st {};
    std::string name = nameOfPdf(file);
    // file is non-empty here because produce checked it with allStrings, which makes front()
    // valid. A relative path, a missing or non-regular file, or no ".pdf" after the last slash all
    // give 400 "file lost".
    if (file.front() != '/' || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || name.empty()) {
        reply(status, response, kBadRequest, 1, "file lost");
        return nullptr;
    }

    // Each job writes a file of its own, so two requests for one name never overwrite each other.
    const int jobId = m_nextJobId++;
    // For example, jobId 10000 for "/in/report.pdf" with tempDir "/d/temp" gives
    // "/d/temp/report.10000.pcl".
    std::string pclPath = m_config.tempDir + "/" + name + "." + std::to_string(jobId) + ".pcl";
    PageRange range;
    // pageRange returns the HTTP status of its refusal, 400 or 500, which goes out with "convert
    // failed".
    if (const int refused = pageRange(request, range); refused != 200) {
        reply(status, response, refused, 1, "convert failed");
        return nullptr;
    }
    if (!pdf2pcl(request, range, pclPath)) {
        reply(status, response, kServerError, 1, "convert failed");
        return nullptr;
    }
    // A zero exit alone is not relied on: without a regular PCL file, the request gets 500 "pcl
    // not exist".
    if (!fs::is_regular_file(pclPath)) {
        reply(status, response, kServerError, 1, "pcl not exist");
        return nullptr;
    }

    PrintJobPtr job = newRecord(request, range, pclPath, jobId);
    // A missing queue or a refused push is only logged. The job is still returned, so produce
    // records it and waits on it.
    if (!m_jobRun || !m_jobRun->push(job)) LOG_ERROR("production job %d: the charge step is not running", jobId);
    return job;
}

void HttpServer::answerRepeat(const ProduceReplays::Ticket& first, Deadline until, int& status, std::string& response)
{
    using Outcome = ProduceReplays::Ticket::Outcome;
    // The first one may still be converting: wait for it, within this request's own wait.
    sleepWhile(m_config.clock, std::chrono::duration_cast<std::chrono::milliseconds>(until - m_config.clock.now()),
               [&] { return first.outcome() == Outcome::Pending && state() == kRunning; });
    // The wait above ends early once the first request settles or the server leaves kRunning. The
    // answer follows the outcome seen at that moment.
    switch (first.outcome()) {
    case Outcome::Refused:
        LOG_INFO("HttpServer::produce : a repeat of a refused request, answered the same");
        return first.refusal(status, response);
    case Outcome::Accepted: {
        PrintJobPtr job = first.job();
        LOG_INFO("HttpServer::produce : a repeat of production job %d, answered from it and not printed again",
                 job->nJobId);
        return replyFinal(*job, waitFinalStatus(*job, until), status, response);
    }
    case Outcome::Earlier:
        // How it ended is not known here: answered as a job still running, never printed twice.
        LOG_INFO("HttpServer::produce : a repeat of a request taken before this start, not printed again");
        return reply(status, response, 200, -1, nullptr);
    case Outcome::Pending:
        break;
    }
    LOG_INFO("HttpServer::produce : a repeat of a request still being converted, not printed again");
    // Still Pending after the whole wait, so it is answered like a running job: code -1 with no
    // msg.
    reply(status, response, 200, -1, nullptr);
}

void HttpServer::replyFinal(const _tagPrintJobInfo& job, int finalStatus, int& status, std::string& response)
{
    // Always HTTP 200, with the code telling the outcome. Printed gives 0 with the printer's
    // address, failed gives 1, cancelled gives 2, and any status not yet final gives -1 with no
    // msg.
    switch (finalStatus) {
    case kJobPrinted:
        return reply(status, response, 200, 0, "success", &job.strPrinterIp);
    case kJobFailed:
        return reply(status, response, 200, 1, "failed");
    case kJobCancelled:
        return reply(status, response, 200, 2, "cancel");
    default:
        return reply(status, response, 200, -1, nullptr);
    }
}

int HttpServer::pageCountOf(const std::string& file) const
{
    // Counted in a process of its own with a time limit: a hostile PDF never holds the server.
    platform::ProcessResult result =
        platform::runProcessCapture(m_config.qpdfProgram, {"--no-warn", "--show-npages", file},
                                    m_config.pageCountTimeoutMs, 64);
    long long pages = 0;
    std::string text = result.output;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    // A counter that exited with a nonzero code yields 0. A run that did not exit, or exit 0 with
    // output that is not a positive number, yields -1. Output "12\n" is trimmed to "12" and gives
    // 12.
    const bool refused = result.exited && result.exitCode != 0;
    if (!result.exited || refused || !parseInt(text, pages) || pages <= 0) {
        LOG_ERROR("page count of %s failed: started %d, timed out %d, exit code %d", logExcerpt(file).c_str(),
                  result.started, result.timedOut, result.exitCode);
        return refused ? 0 : -1;
    }
    return static_cast<int>(pages);
}

int HttpServer::pageRange(const Json::Value& request, PageRange& range) const
{
    if (paperRefused(request)) return kBadRequest;
    // The range text is split on '-' and its first two parts must be numbers. "3-10" is accepted
    // and "10" alone is refused.
    std::vector<std::string> parts = split(request["range"].asString(), '-');
    long long first = 0, last = 0;
    if (parts.size() < 2 || !parseInt(parts[0], first) || !parseInt(parts[1], last)) return kBadRequest;
    // Pages that cannot be counted are never billed as sent.
    const int pages = pageCountOf(request["file"].asString());
    // Counting runs only after the cheaper checks pass. A 0 (refused file) maps to 400, and a -1
    // (counter did not finish) maps to 500.
    if (pages <= 0) return pages == 0 ? kBadRequest : kServerError;
    // With a 5-page PDF, "0-2" becomes 1-2 and "3-10" becomes 3-5. "8-10" becomes 8-5, which the
    // last check refuses with 400.
    range.first = static_cast<int>(std::max<long long>(first, 1));
    range.last = static_cast<int>(std::min<long long>(last, pages));
    return range.last >= range.first ? 200 : kBadRequest;
}

bool HttpServer::pdf2pcl(const Json::Value& request, const PageRange& range, const std::string& pclPath)
{
    // Refused sizes are checked here too, since pdf2pcl is public and can be called without
    // pageRange.
    if (paperRefused(request)) return false;
    const std::string size = request["size"].asString();
    const int duplex = intOf(request, "duplex");
    // A3 gets its own page geometry, and every other accepted size gets the other one. A nonzero
    // color selects the colour device.
    std::vector<std::string> args = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-dPrinted", "-dFitPage",
                                     "-sOutputFile=" + platform::spool::gsOutputFile(pclPath),
                                     std::string("-sDEVICE=") + (intOf(request, "color") ? "pxlcolor" : "pxlmono"),
                                     "-r600", size == "A3" ? "-g7014x9924" : "-g4962x7014"};
    // Any nonzero duplex adds -dDuplex, and the value 2 adds -dTumble as well.
    if (duplex) args.push_back("-dDuplex");
    if (duplex == 2) args.push_back("-dTumble");
    args.push_back("-dNumCopies=" + std::to_string(intOf(request, "copies")));
    args.push_back("-dFirstPage=" + std::to_string(range.first));
    args.push_back("-dLastPage=" + std::to_string(range.last));
    args.push_back("-f");
    args.push_back(request["file"].asString());

    // This joined line only feeds the log; the process receives the argument list itself.
    std::string line = m_config.gsProgram;
    for (const auto& a : args) line += " " + a;
    LOG_INFO("convert pcl : %s", logExcerpt(line, kLoggedCommandBytes).c_str());

    platform::ProcessResult result =
        platform::runProcessCapture(m_config.gsProgram, args, m_config.convertTimeoutMs, 4096);
    if (!result.started || result.timedOut || !result.exited || result.exitCode != 0) {
        LOG_ERROR("convert pcl failed: started %d, timed out %d, exit code %d: %s", result.started, result.timedOut,
                  result.exitCode, result.output.c_str());
        // A failed or timed-out conversion can leave a partial PCL file. It is removed here, and a
        // removal error is absorbed by ec.
        std::error_code ec;
        fs::remove(pclPath, ec);
        return false;
    }
    return true;
}

PrintJobPtr HttpServer::newRecord(const Json::Value& request, const PageRange& range, const std::string& pclPath,
                                  int jobId) const
{
    auto job = std::make_shared<_tagPrintJobInfo>();
    const bool duplex = intOf(request, "duplex") != 0;
    const bool quiet = intOf(request, "quiet") != 0;
    job->nJobId = jobId;
    job->nType = 1;
    job->strPrinterName = u"Qivora智能云打印机";
    job->strPclPath = pclPath;
    // The range is inclusive, so 3-5 gives 3 pages.
    job->nPageNums = range.last - range.first + 1;
    job->nCopies = intOf(request, "copies");
    job->nPaperSize = request["size"].asString() == "A3" ? 2 : 1;
    job->isDuplex = duplex;
    job->nDuplexType = duplex ? 1 : 0;
    job->isColor = intOf(request, "color") != 0;
    job->isCollate = true;
    job->strOrderId = request["orderid"].asString();
    // Billing pages are pages × copies, doubled for A3, computed in 64 bits and capped at INT_MAX.
    // For example, range 3-5 with 4 copies on A3 gives 3 × 4 × 2 = 24.
    long long billing = static_cast<long long>(job->nPageNums) * job->nCopies * (job->nPaperSize == 2 ? 2 : 1);
    job->nBillingPages = static_cast<int>(std::min<long long>(billing, INT_MAX));
    job->oPrinterInfo.strCode = request["device"].asString();
    job->nStatus = kJobNew;
    job->isConverted = true;
    job->isProduce = true;
    job->isQuiet = quiet;
    job->isQuietSend = quiet;
    return job;
}

HttpServer::Deadline HttpServer::deadlineOf(const Json::Value& request) const
{
    return m_config.clock.now() + std::chrono::seconds(waitSecondsOf(request));
}

int HttpServer::waitFinalStatus(const _tagPrintJobInfo& job, Deadline until) const
{
    // Only printed, failed and cancelled end the wait. Any other status, kJobNew included, counts
    // as still running.
    auto isFinal = [&] {
        int s = job.nStatus;
        return s == kJobCancelled || s == kJobPrinted || s == kJobFailed;
    };
    // Sleeps in slices of at most 300 ms that end early when the job settles or the server stops,
    // rechecking the deadline after each. A slice started just before the deadline can run past it
    // by up to 300 ms.
    while (!isFinal() && state() == kRunning && m_config.clock.now() < until)
        sleepWhile(m_config.clock, std::chrono::milliseconds(300), [&] { return !isFinal() && state() == kRunning; });
    return job.nStatus;
}

void HttpServer::brevantoa(const std::string& body, int& status, std::string& response)
{
    std::string why;
    Json::Value request = parseBody(body, why);
    // Registration needs eight non-empty text fields, with no device or quiet. A false answer from
    // registerOrder is refused with 403.
    if (!hasStrings(request, {"orderid", "file", "color", "copies", "size", "range", "duplex", "sign"}))
        return refuse("brevantoa", body, why, status, response, kBadRequest, 1, "param error");
    if (!m_produce.registerOrder(request))
        return refuse("brevantoa", body, why, status, response, kForbidden, 1, "param error");
    LOG_INFO("HttpServer::brevantoa : %s", loggedBody(body).c_str());
    reply(status, response, 200, 0, "success");
}

void HttpServer::produce_manual(const std::string& body, int& status, std::string& response)
{
    std::string why;
    Json::Value request = parseBody(body, why);
    const Json::Value& sign = request["sign"];
    // Without a sign to look up (no JSON object, no "sign", or one that is no text, number or
    // truth value) the request is not of its form; an unknown sign is an answer of its own.
    if (!sign.isString() && !sign.isNumeric() && !sign.isBool())
        return refuse("produce_manual", body, why, status, response, kBadRequest, 2, "error data");
    // asString turns a numeric or boolean sign into text, so a sign sent as the number 42 finds
    // the same order as "42".
    std::optional<ProduceOrder> order = m_produce.findOrder(sign.asString());
    if (!order) return refuse("produce_manual", body, why, status, response, 200, 2, "error data");
    LOG_INFO("HttpServer::produce_manual : %s", loggedBody(body).c_str());
    // A known order without a printer address yet answers code 1, so the partner can ask again
    // later; once the address is known, code 0 carries it.
    if (order->printer_ip.empty()) return reply(status, response, 200, 1, "wait printer ip");
    reply(status, response, 200, 0, "success", &order->printer_ip);
}

void HttpServer::refuse(const char* handler, const std::string& body, const std::string& why, int& status,
                        std::string& response, int httpStatus, int code, const char* msg)
{
    // Only the log line is throttled; every refused request still gets its reply. why is non-empty
    // only when the body failed to parse as a JSON object.
    if (m_refusedLog.admit()) {
        const std::string json = why.empty() ? std::string() : ", no JSON object: " + logExcerpt(why, 200);
        LOG_INFO("HttpServer::%s : refused (%s%s): %s", handler, msg, json.c_str(), loggedBody(body).c_str());
    }
    reply(status, response, httpStatus, code, msg);
}
