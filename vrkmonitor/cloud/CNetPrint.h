#pragma once
// Printing across networks: the job's PDF goes to the service's object storage, the service
// converts it, paginates it for the chosen settings, and prints it once the payment is
// confirmed. run() blocks its (worker) thread through the three steps and shows them in a wait
// window of its own; closing that window is the user's cancel, cancel() the owner's.
// The job record is only read here: the document id the run arrives at is documentId(), which
// the owner writes into the job on its own thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "CNetUpload.h"
#include "COss.h"
#include "core/PrintJobInfo.h"
#include "core/UserInfo.h"
#include "toolkit.h"

class WaitController;

// Outcomes of a cross-network run.
enum NetPrintResultCode : int {
    kNetNotRun = 0,
    kNetUploadTimeout = 1,    // the upload or the conversion took too long
    kNetPaginateTimeout = 2,  // the pagination took too long
    kNetDone = 3,             // uploaded, converted and paginated: the print may be confirmed
    kNetCancelled = 4,        // the user closed the wait window first: confirm nothing
    kNetNoPdf = 5,            // the job has no PDF to upload: only a printer on the LAN can print it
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
    // Stops the upload thread and waits for it; a wait window still up is closed.
    ~CNetPrint();
    CNetPrint(const CNetPrint&) = delete;
    CNetPrint& operator=(const CNetPrint&) = delete;

    // The three steps; the outcome is left in NetPrintResult. A job that already has a document
    // id (an earlier run the user cancelled) is not uploaded again.
    void run();
    // From any thread: the run ends soon as if its window was closed (a request under way ends
    // first), and the upload stops.
    void cancel();
    // The job's document id as the run left it ("" after a reported failure). Read it once run()
    // has returned.
    const std::string& documentId() const { return m_documentId; }
    // One status poll; kind 1 conversion, 2 pagination.
    bool getDocConvertInfo(int kind);
    bool assignDocument();

    // The one wait window of cross-network printing. Other parts of the program have their own,
    // so their closes never end a run.
    static WaitController& waitWindow();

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
    std::atomic<std::uint64_t> m_session{0};  // this run's wait window
    std::atomic<bool> m_cancelled{false};
    std::string m_documentId;
    CNetUpload m_upload;
};
