#pragma once
// The upload thread of cross-network printing: waits until the job's PDF exists, then puts it
// into the object storage (up to three attempts) and keeps the document id the service gave it.
// The job record is only read here; the caller copies the document id once the thread is done.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include "COss.h"
#include "MThread.h"
#include "core/PrintJobInfo.h"
#include "core/UserInfo.h"
#include "toolkit.h"

class CNetUpload : public MThread {
public:
    enum Outcome : int { kPending, kUploaded, kNoPdf, kFailed, kStopped };
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::milliseconds kConvertedCheck{3000};

    CNetUpload(UserInfo user, PrintJobPtr job, COss::Options oss, WaitClock clock = WaitClock::system());
    ~CNetUpload() override;

    // Also ends a running transfer.
    void stop() override;

    Outcome outcome() const { return m_outcome.load(); }
    std::string documentId() const;

protected:
    void run() override;

private:
    bool attempt(COss& oss);
    bool running() const { return state() == kRunning; }

    UserInfo m_user;
    PrintJobPtr m_job;
    COss::Options m_ossOptions;
    WaitClock m_clock;
    std::atomic<Outcome> m_outcome{kPending};
    mutable std::mutex m_mutex;  // the running uploader and the document id
    COss* m_oss = nullptr;
    std::string m_documentId;
};
