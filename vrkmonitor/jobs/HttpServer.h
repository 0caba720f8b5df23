#pragma once
// The local production server: a partner program has a PDF on this machine printed ("/produce"),
// registers partner orders ("/brevantoa") and asks where their job went ("/brevantoa_ip").
#include <json/json.h>

#include <atomic>
#include <functional>
#include <string>

#include "LogThrottle.h"
#include "MHttpServer.h"
#include "MThreadQueue.h"
#include "ProduceData.h"
#include "ProduceReplays.h"
#include "core/PrintJobInfo.h"
#include "toolkit.h"

struct HttpServerConfig {
    std::string listenAddress = "127.0.0.1";
    int port = 19878;
    std::string tempDir;     // where converted jobs are written; emptied at start
    std::string gsProgram = "gs";
    std::string qpdfProgram = "qpdf";  // counts the pages of a request's PDF
    int pageCountTimeoutMs = 30 * 1000;
    std::function<std::string()> signKey;  // the production key; no key refuses every request
    int convertTimeoutMs = 300 * 1000;
    WaitClock clock = WaitClock::system();
    // Where the signed requests of the last ten minutes outlive a restart ("": in memory only),
    // and the clock their times are read on there.
    std::string replaysFile;
    ProduceReplays::WallClock wallClock = [] { return std::chrono::system_clock::now(); };
};

class HttpServer : public MHttpServer {
public:
    static constexpr int kFirstJobId = 10000;
    static constexpr int kDefaultWaitSeconds = 300;
    static constexpr int kMaxWaitSeconds = 3600;
    static constexpr int kMaxCopies = 9999;
    // A real request is under 2 KiB: a larger body is refused before it is read.
    static constexpr size_t kMaxBodyBytes = 64 * 1024;
    // Refused requests cost anyone nothing to send: only the first few a minute are logged whole.
    static constexpr int kLoggedRefusalsPerMinute = 5;

    // Starts serving at once; the charge step (the catcher's first next queue) takes the jobs.
    HttpServer(MThreadQueue<PrintJobPtr>* jobRun, HttpServerConfig config,
               ProduceData& produce = *ProduceData::getInstance());
    ~HttpServer() override;

    // The configuration's address, port, Ghostscript and key, and the temp folder of the data folder.
    static HttpServerConfig configFromSettings();

    void produce(const std::string& body, int& status, std::string& response);
    void brevantoa(const std::string& body, int& status, std::string& response);
    void produce_manual(const std::string& body, int& status, std::string& response);

    bool checkProduceSign(const Json::Value& request) const;

    struct PageRange {
        int first = 0;
        int last = 0;
    };
    // Runs Ghostscript on the request's PDF, pages of range, into pclPath; false when refused or
    // when it failed.
    bool pdf2pcl(const Json::Value& request, const PageRange& range, const std::string& pclPath);

protected:
    int onRequest(const std::string& clientAddress, const std::string& path, const HttpFields& query,
                  const HttpFields& headers, const std::string& body, int& status, HttpFields& responseHeaders,
                  std::string& responseBody) override;
    void onRefused(const std::string& clientAddress, int status, const char* why) override;
    // A print and a registration are asked for with POST; the printer of an order with GET too.
    std::string allowedMethods(const std::string& path) const override;

private:
    using Deadline = std::chrono::steady_clock::time_point;

    // The requested pages, clamped to the PDF: 200, or the status of the refusal, 400 for a paper
    // that is refused, a range that is malformed or empty, or a PDF the counter refuses, 500 when
    // the counter did not run or ran out of time.
    int pageRange(const Json::Value& request, PageRange& range) const;
    // The PDF's pages; 0 when the counter refused the file, -1 when it did not run to its end.
    int pageCountOf(const std::string& file) const;
    PrintJobPtr newRecord(const Json::Value& request, const PageRange& range, const std::string& pclPath,
                          int jobId) const;
    // Checks the file, converts it and hands the job to the charge step; null, with the refusal
    // written, when it was refused.
    PrintJobPtr startJob(const Json::Value& request, int& status, std::string& response);
    // A repeat of a signed request taken before: the first one's refusal, or its job's status.
    void answerRepeat(const ProduceReplays::Ticket& first, Deadline until, int& status, std::string& response);
    // Waits for the job's final status: 13, 31 or 32, or the current one when the wait runs out.
    int waitFinalStatus(const _tagPrintJobInfo& job, Deadline until) const;
    Deadline deadlineOf(const Json::Value& request) const;
    static int waitSecondsOf(const Json::Value& request);
    static void replyFinal(const _tagPrintJobInfo& job, int finalStatus, int& status, std::string& response);
    static std::string nameOfPdf(const std::string& path);
    // Answers a request refused before anything was done for it, logged while the throttle admits.
    void refuse(const char* handler, const std::string& body, const std::string& why, int& status,
                std::string& response, int httpStatus, int code, const char* msg);

    MThreadQueue<PrintJobPtr>* m_jobRun;
    HttpServerConfig m_config;
    ProduceData& m_produce;
    std::atomic<int> m_nextJobId{kFirstJobId};
    ProduceReplays m_replays;
    LogThrottle m_refusedLog;
};
