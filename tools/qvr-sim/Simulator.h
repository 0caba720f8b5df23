#pragma once
// The loopback fakes as one service for hand runs: the service API with its login endpoints and
// banner campaigns, the log server, and one print box (signed cgi-bin/win requests, discovery,
// two raw ports whose jobs land in a folder).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JobFolder.h"
#include "Ledger.h"
#include "MailOrderAccounts.h"
#include "SimConfig.h"

namespace fakes {
class FakeCampaignService;
class FakeCloudOrderService;
class FakeDiscoveryResponder;
class FakeDocumentService;
class FakeHttpServer;
class FakeOssStorage;
class FakeLoginService;
class FakeMailOrderService;
class FakePayService;
class FakePrintBox;
class FakePushServer;
class FakeRawSink;
class FakeSettingsService;
class FakeUpgradeService;
class FakeUploadService;
class FakeSelfService;
}  // namespace fakes

class Simulator {
public:
    static constexpr const char* kDeviceCode = "SIMBOX1";
    static constexpr const char* kLogPath = "/ulogApi/uLog/WindosSysLog";
    // QR logins and the QR payments of every window are confirmed after this many polls.
    static constexpr size_t kPendingPolls = 3;
    static constexpr const char* kInstallerMarker = "upgrade-installer-ran";

    // fresh: the ledger of the folder is set aside and the service starts as new. loginPolls: the
    // pending polls before a QR login is confirmed (more give a hand walk time to tick a box).
    Simulator(SimConfig config, std::string outDir, bool fresh = false, size_t loginPolls = kPendingPolls);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Starts every fake; false with a message when a port is taken or the folder cannot be made.
    bool start(std::string& error);
    // What is served where, one line each.
    std::vector<std::string> describe() const;
    // One line for each request, box call and job that arrived since the last call.
    std::vector<std::string> poll();
    // Stops every fake and joins its threads. Idempotent.
    void stop();

private:
    bool startServices(std::string& error);
    bool startBox(std::string& error);
    bool startStorage(std::string& error);
    bool startPush(std::string& error);
    bool startLedger(std::string& error);
    void registerLedgerParts();
    Json::Value jobsLedger() const;
    std::vector<std::string> ledgerSummary() const;
    void restoreJobs(const Json::Value& jobs);
    void networkPrinted(const std::string& documentId);
    void saveLedger(std::vector<std::string>* lines);
    void pollServer(const fakes::FakeHttpServer& server, size_t& seen, std::vector<std::string>& lines);

    SimConfig m_config;
    JobFolder m_jobs;
    std::unique_ptr<fakes::FakeHttpServer> m_api;
    std::unique_ptr<fakes::FakeHttpServer> m_log;  // only when log_server names another port
    std::unique_ptr<fakes::FakeLoginService> m_login;
    std::unique_ptr<fakes::FakeSettingsService> m_settings;
    std::unique_ptr<fakes::FakeUpgradeService> m_upgrade;
    std::unique_ptr<fakes::FakeSelfService> m_selfService;
    std::unique_ptr<fakes::FakeCampaignService> m_campaigns;
    std::unique_ptr<fakes::FakeOssStorage> m_storage;
    std::unique_ptr<fakes::FakeDocumentService> m_documents;
    std::unique_ptr<fakes::FakeHttpServer> m_uploadServer;
    std::unique_ptr<fakes::FakeUploadService> m_upload;
    std::unique_ptr<fakes::FakeMailOrderService> m_mailOrder;
    std::unique_ptr<fakes::FakeCloudOrderService> m_cloudOrders;
    std::unique_ptr<fakes::FakePayService> m_pay;  // after the two above: it extends their paths
    std::unique_ptr<fakes::FakePushServer> m_push;
    std::unique_ptr<fakes::FakePrintBox> m_box;
    std::unique_ptr<fakes::FakeDiscoveryResponder> m_discovery;
    std::vector<std::unique_ptr<fakes::FakeRawSink>> m_sinks;
    size_t m_apiSeen = 0;
    size_t m_logSeen = 0;
    size_t m_uploadSeen = 0;
    size_t m_boxSeen = 0;
    size_t m_ordersSeen = 0;
    std::vector<std::string> m_netLines;  // prints across networks not reported yet
    unsigned m_netPrints = 0;
    bool m_fresh = false;
    size_t m_loginPolls = kPendingPolls;
    std::unique_ptr<MailOrderAccounts> m_accounts;
    std::unique_ptr<Ledger> m_ledger;
    std::string m_ledgerNote;
    mutable std::mutex m_ledgerMutex;  // the job and network print counts and lines, read by saves from any thread
    std::string m_ledgerError;          // the last write failure reported
};
