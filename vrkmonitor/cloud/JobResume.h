#pragma once
// After a login, what the per-job window left open in an earlier run for that user: each entry
// of the money journal either reopens its job window in the state it ended in (a request in
// flight then is unknown now; a QR code that was on screen is asked about once: paid, it resumes
// as paid and not printed; unpaid, it goes without a word), or is told in a notice and removed
// once the user closed it. Entries of other users and programs stay. Blocking: the charge thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MoneyJournal.h"
#include "ShareApi.h"
#include "core/PrintJobInfo.h"
#include "core/UserInfo.h"

class JobResume {
public:
    struct Deps {
        std::shared_ptr<MoneyJournal> journal;
        std::string keptRoot;
        std::string baseUrl;
        int timeoutMs = ShareApi::kTimeoutMs;
        // Where the device lists come from (the settings run_mode and agency_id).
        unsigned runMode = 2;
        int agencyId = -1;
        // Shows a notice and returns once the user closed it; false when it could not be shown
        // (the program ends), so what it told stays for the next start.
        std::function<bool(const std::string& text)> notify;
        // False for an entry this run holds already (JobMoneyEntry::claim).
        std::function<bool(const std::string& id)> claim;
        static Deps fromApp(std::function<bool(const std::string& text)> notify);
    };

    explicit JobResume(Deps deps);

    // The user's jobs to reopen, oldest first, each with its entry in job->strMoneyEntry.
    std::vector<PrintJobPtr> jobsOf(const UserInfo& user);

private:
    // The entry as it resumes; false when it went (unpaid) or can only be told.
    bool prepare(MoneyJournal::Entry& entry, const UserInfo& user);
    void drop(const MoneyJournal::Entry& entry);
    // The chosen printer's account, whose password the journal never holds, from the service's
    // device lists; without an answer the job resumes without it.
    void restoreDeviceAccount(_tagPrintJobInfo& job, const MoneyJournal::Entry& entry, const UserInfo& user);

    Deps m_deps;
    ShareApi m_api;
};
