#pragma once
// Printing across networks: the job's PDF goes to the service's object storage, the service
// converts it, paginates it for the chosen settings, and prints it once the payment is
// confirmed. run() blocks its (worker) thread through the three steps and shows them in a wait
// window of its own; closing that window is the user's cancel.
#include <chrono>
#include <functional>
#include <string>

#include "COss.h"
#include "CNetUpload.h"
#include "app/PrintJobInfo.h"
#include "app/UserInfo.h"
#include "toolkit.h"

class WaitController;

// Outcomes of a cross-network run.
enum NetPrintResultCode : int {
    kNetNotRun = 0,
    kNetUploadTimeout = 1,    // the upload or the conversion took too long
    kNetPaginateTimeout = 2,  // the pagination took too long
    kNetDone = 3,             // uploaded, converted and paginated: the print may be confirmed
    kNetCancelled = 4,        // the user closed the wait window first: confirm nothing
    kNetFailed = 99,          // the upload, conversion or pagination failed
};

class CNetPrint {
public:
    struct Options {
        std::string apiBase;
        COss::Options oss;
        WaitClock clock = WaitClock::system();
        WaitController* wait = nullptr;  // null: the process's cross-network wait window
        static Options fromConfig();
    };

    static constexpr std::chrono::milliseconds kUploadLimit{601000};
    static constexpr std::chrono::milliseconds kConvertLimit{901000};
    static constexpr std::chrono::milliseconds kPaginateLimit{601000};
    static constexpr std::chrono::milliseconds kUploadCheck{1000};
    static constexpr std::chrono::milliseconds kPollInterval{5000};

    CNetPrint(UserInfo user, PrintJobPtr job, Options options = Options::fromConfig());
    // Stops the upload thread and waits for it.
    ~CNetPrint();
    CNetPrint(const CNetPrint&) = delete;
    CNetPrint& operator=(const CNetPrint&) = delete;

    // The three steps; the outcome is left in NetPrintResult. A job that already has a document
    // id (an earlier run the user cancelled) is not uploaded again.
    void run();
    // One status poll; kind 1 conversion, 2 pagination.
    bool getDocConvertInfo(int kind);
    bool assignDocument();

    // The one wait window of cross-network printing. Other parts of the program have their own,
    // so their closes never end a run.
    static WaitController& waitWindow();

    // The panel's way in: runs a whole attempt on the calling (worker) thread, gives the outcome.
    using Runner = std::function<int(const UserInfo&, const PrintJobPtr&)>;
    static Runner defaultRunner();

    int NetPrintResult = kNetNotRun;

private:
    enum class Wait { Done, TimedOut, Closed, Failed };
    Wait upload(std::chrono::steady_clock::time_point t0);
    Wait pollUntil(int kind, std::chrono::steady_clock::time_point deadline);
    void finish(int result);
    bool windowOpen() const;

    UserInfo m_user;
    PrintJobPtr m_job;
    std::string m_user_id;
    Options m_options;
    WaitController& m_wait;
    CNetUpload m_upload;
};
