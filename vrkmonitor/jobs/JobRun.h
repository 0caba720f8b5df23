#pragma once
// The charge step: refuses oversize jobs, ignores other printers, has the user log in and then
// shows the per-job window, where the user picks a device and pays. Paid jobs (and quiet-send
// production jobs) go on to the send step, everything else straight to the clean-up step
// (the send step's next queue), so every record is released after its conversion.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MThreadQueue.h"
#include "ProduceData.h"
#include "core/PrintJobInfo.h"
#include "core/UiGateway.h"
#include "core/UserInfo.h"

// The two windows of the charge step. The gateway runs each on the GUI thread, modally.
struct ChargeWindows {
    // The QR login dialog; the user when one logged in, nullopt otherwise.
    std::function<std::optional<UserInfo>()> login;
    // The per-job window; it leaves its verdict in job->nStatus: 1 logged out, 11 paid,
    // anything else not paid.
    std::function<void(const UserInfo&, const PrintJobPtr&)> jobWindow;
    // Decides a quiet-send production job on the charge thread, without a window: its device,
    // or status 32 (failed). Without it such a job goes through the job window too.
    std::function<void(const UserInfo&, const PrintJobPtr&)> quietJob;
    // After a login on the charge thread: the user's jobs whose money an earlier run left open;
    // each goes through the job window (which reopens it in its state) before the new job. What
    // can only be told goes to notify, which returns once the user closed it (false: not shown).
    using Notify = std::function<bool(const std::string& text)>;
    std::function<std::vector<PrintJobPtr>(const UserInfo&, const Notify& notify)> resumed;
    // The same look, every minute while the program runs, on the look's own thread (never behind
    // a job window): what it reopens waits in the charge step's queue like a new job.
    std::function<std::vector<PrintJobPtr>(const UserInfo&, const Notify& notify)> watch;
    // True when an earlier run kept jobs, so the start asks for the login to reopen them.
    std::function<bool()> anyKept;
};

class JobRun : public MThreadQueue<PrintJobPtr> {
public:
    static constexpr long long kMaxFileBytes = 512LL * 1024 * 1024;
    static constexpr const char* kOversizeText =
        "所打印的文件解析后超大（超过512M），请尝试减少打印份数或调整文档内容！";
    static constexpr const char* kErrorCaption = "Qivora - 错误";

    JobRun(UiGateway& ui, ChargeWindows windows, ProduceData& produce = *ProduceData::getInstance());
    ~JobRun() override { stopAndWait(); }

    // Once started: kept jobs of an earlier run are reopened after a login at once, not only
    // when the next job is printed.
    void resumeKept();
    // While the program runs: the kept jobs of the user who logged in last are looked at again
    // on the calling thread (a code shown earlier may have been paid since), without asking anyone
    // to log in and whatever window is open; a job to reopen is queued. Nothing happens while no
    // one is logged in or nothing is kept.
    void watchKept();

protected:
    int process(PrintJobPtr& job) override;

private:
    std::optional<UserInfo> login();
    std::optional<UserInfo> lastUser();
    void setLastUser(std::optional<UserInfo> user);
    // The job window, then the send or the clean-up step.
    void charge(const UserInfo& user, const PrintJobPtr& job);
    void chargeResumed(const UserInfo& user);
    // Shows the per-job window until the user has not logged out; false when a re-login failed.
    bool runJobWindow(UserInfo user, const PrintJobPtr& job);
    void endUnpaid(const PrintJobPtr& job);
    void endFailed(const PrintJobPtr& job);
    void toSend(const PrintJobPtr& job);
    void toClear(const PrintJobPtr& job);
    ChargeWindows::Notify notice();
    // A job the look reopened: queued, then shown with the last login.
    void reopenLater(const PrintJobPtr& job);
    bool takeReopened(const PrintJobPtr& job);

    UiGateway& m_ui;
    ChargeWindows m_windows;
    ProduceData& m_produce;
    std::mutex m_userMutex;
    std::optional<UserInfo> m_lastUser;  // the login the look runs with; none after a logout
    std::vector<const _tagPrintJobInfo*> m_reopened;  // queued by the look, under m_userMutex
};
