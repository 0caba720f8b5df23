#pragma once
// The queue thread that puts a paid job on paper: asks the job's print box for its printer,
// rewrites the job file for the printer model, has the box open the printer port, streams the
// file raw over TCP while a keep-alive runs (the job's journal entry says "sending" before the
// first byte), has the box close the port, tells the user when printing failed (the payment is
// refunded), and always hands the record on to the next queue.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "MThreadQueue.h"
#include "MoneyMatter.h"
#include "RawSender.h"
#include "core/PrintJobInfo.h"

class CDeviceKeepAlive;
class UiGateway;

class JobSend : public MThreadQueue<PrintJobPtr> {
public:
    // What the sender needs of the world; tests replace any of them.
    struct Env {
        // Sleeps (the 15 s pause of run mode 0).
        std::function<void(std::chrono::milliseconds)> sleep;
        // TCP reachability of address:port within 2 s.
        std::function<bool(const std::string&, uint16_t)> reachable;
        // May the printer address the box reported be used (the local subnet)?
        std::function<bool(const std::string&)> addressAllowed;
        std::function<unsigned()> runMode;
        std::function<void(const std::u16string&)> showWait;
        std::function<void()> closeWait;
        // A modal error message (caption, text); returns when the user has closed it.
        std::function<void(const std::u16string&, const std::u16string&)> showError;
        // Called with each keep-alive before it starts (tests set its time source).
        std::function<void(CDeviceKeepAlive&)> onKeepAlive;
        // Time limits of the raw transfer (tests shorten them).
        RawSender::Limits sendLimits;
    };

    // The printer address a box reports for a printer that sits behind the box itself.
    static constexpr const char* kBehindBox = "12.34.56.78";

    // Without a gateway failures are only logged; empty members of env get the defaults.
    JobSend();
    explicit JobSend(Env env);
    // The environment of the running program: messages through the gateway, the wait window.
    static Env uiEnv(UiGateway& ui);
    ~JobSend() override;

    // Also wakes a pause or a transfer in progress, so shut-down does not wait for it.
    void stop() override;

    // The portControl requests for one job (cmd "open" / "close").
    static bool openPort(const std::string& boxIp, const std::string& token, const std::string& orderId, int pages,
                         bool visitor);
    static bool closePort(const std::string& boxIp, const std::string& token, const std::string& orderId, int pages,
                          bool visitor);
    // The account header of the device; false when the job must not be sent (empty path, or
    // account text that cannot go into the job's PJL).
    static bool addUserPassword(const std::string& path, const std::string& user, const std::string& password,
                                const std::string& brand, const std::string& model);

    // Account header, the model's rewrite rule, then portControl open; false sets nFailReason 4 or 2.
    bool preProcess(const std::string& token, _tagPrintJobInfo& job, PrinterInfo& info);
    // portControl close; always true.
    bool postProcess(const std::string& token, _tagPrintJobInfo& job, PrinterInfo& info);
    // Sends the file `passes` times over one connection to address:port.
    bool sendData(const std::string& address, int port, const std::string& path, unsigned passes);

    // Texts of a fail reason: what the log says and what the user is shown.
    static const char* failReasonLog(int reason);
    static std::u16string failReasonText(int reason);

protected:
    int process(PrintJobPtr& job) override;

private:
    bool alreadySent(const PrintJobPtr& job);
    // The whole send of one job, from its file's check to the port's close; false when it failed
    // (nFailReason says why).
    bool print(_tagPrintJobInfo& job);
    bool routeAndSend(const std::string& token, _tagPrintJobInfo& job, PrinterInfo& info);
    bool sendWithKeepAlive(const std::string& boxIp, const std::string& token, const std::string& address, int port,
                           const std::string& path, unsigned passes);
    // How a send that failed ended for the job's money: nothing left before its send was
    // recorded, after that the printer may have it.
    MoneyMatter::SendEnd failedEnd() const;
    // moneyWords: what the job's money matter says after the send ended ("" when it has none).
    void reportFailure(const _tagPrintJobInfo& job, const std::string& entry, const std::string& moneyWords);
    void pause(std::chrono::milliseconds d);
    bool stopping();
    void passOn(PrintJobPtr& job);

    Env m_env;
    RawSender m_sender;
    bool m_sendBegan = false;  // the job being printed was recorded as being sent
    // Records taken on, by identity: ids from the spooler and the production server can collide,
    // a record cannot. Expired entries are dropped, as a freed record never comes back.
    std::set<std::weak_ptr<_tagPrintJobInfo>, std::owner_less<std::weak_ptr<_tagPrintJobInfo>>> m_sent;

    std::mutex m_pauseMutex;
    std::condition_variable m_pauseCv;
    bool m_stopping = false;
};
