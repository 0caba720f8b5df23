#pragma once
// The look at the per-job window's money that no window holds: what an earlier run left (read at
// the first look after a login), what a window of this run handed on when it ended, and what the
// send step left. Each entry is driven by its own money matter, which decides: its trades are
// asked when the matter says they are due, its boxes are told in one notice and leave the journal
// once the user closed it, and a job the matter needs the user for again is reopened in its window.
// One matter per entry: an entry a window or the send step holds is not looked at, and one the
// look holds stays its own until it settles or goes back to a window. Blocking; any thread (the
// charge step's after a login, the look's own every minute), one look at a time.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MoneyJournal.h"
#include "MoneyMatter.h"
#include "ShareApi.h"
#include "core/PrintJobInfo.h"
#include "core/UserInfo.h"

class JobResume {
public:
    // How long a shown code's trade is watched, from the entry's time: the service's codes stay
    // payable for two hours; after that a payment made on it is claimed with the service.
    static constexpr int64_t kQrValiditySeconds = MoneyMatter::kCodeValiditySeconds;

    // A box a matter told, by its tell id, and its words.
    struct Told {
        std::string id;
        std::string words;
    };
    // Shows a notice and returns once the user closed it; false when it could not be shown (the
    // program ends), so what it told stays for the next start.
    using Notify = std::function<bool(const std::string& text)>;

    struct Deps {
        std::shared_ptr<MoneyJournal> journal;
        std::string keptRoot;
        std::string baseUrl;
        int timeoutMs = ShareApi::kTimeoutMs;
        // Where the device lists come from (the settings run_mode and agency_id).
        unsigned runMode = 2;
        int agencyId = -1;
        // Blocking: the boxes found on the LAN (device code -> record), for a printer the service
        // list does not hold.
        std::function<std::map<std::string, PrinterInfo>(const std::string& token)> lanDevices;
        // Seconds since the epoch.
        std::function<int64_t()> now;
        Notify notify;
        // False for an entry this run holds already (KeptJobFiles::claim).
        std::function<bool(const std::string& id)> claim;
        static Deps fromApp();
    };

    explicit JobResume(Deps deps);
    ~JobResume();
    JobResume(const JobResume&) = delete;
    JobResume& operator=(const JobResume&) = delete;

    // The look after a login: every trade of the user's entries is asked. The jobs to reopen,
    // oldest first, each with its entry in job->strMoneyEntry (held for its window). notify,
    // when given, tells instead of the deps'.
    std::vector<PrintJobPtr> jobsOf(const UserInfo& user, const Notify& notify = {});
    // The look of every minute: a trade the look holds is asked when its matter says it is due.
    std::vector<PrintJobPtr> watch(const UserInfo& user, const Notify& notify = {});

    // A window ended with its entry open: the look drives that entry from now on (read back once
    // the window's writes are done) and tells the boxes the user did not close. Any thread.
    static void takeOver(const std::string& id, std::vector<Told> boxes);

private:
    struct Held;
    struct Round;

    std::vector<PrintJobPtr> look(const UserInfo& user, const Notify& notify, bool everyTrade);
    Held* take(MoneyJournal::Entry& entry, const std::vector<std::string>& shared, std::vector<Told>& handed,
               bool wasHanded, Round& round);
    void drive(Held& held, MoneyMatter::Actions actions, const UserInfo& user);
    bool tell(Round& round, const Notify& notify);
    PrintJobPtr reopen(Held& held, const UserInfo& user);
    // The printer chosen, found again from the service's device lists or the LAN scan (address
    // and account password from there); not found: no address, shown as unavailable.
    PrinterInfo findPrinter(const PrinterInfo& kept, const UserInfo& user);

    Deps m_deps;
    ShareApi m_api;
    std::mutex m_mutex;  // one look at a time
    std::map<std::string, std::unique_ptr<Held>> m_held;
};
