#pragma once
// After a login, what the per-job window left open in an earlier run for that user: each entry
// of the money journal either reopens its job window in the state it ended in (a request in
// flight then is unknown now; a QR trade that was on screen is asked about: paid, it resumes as
// paid and not printed; any other answer leaves it watched, asked again at the next look, until
// its code's validity is over and the user is told its number), or is told in a notice and removed
// once the user closed it. Entries of other users and programs stay. Blocking: the charge thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
        // Shows a notice and returns once the user closed it; false when it could not be shown
        // (the program ends), so what it told stays for the next start.
        std::function<bool(const std::string& text)> notify;
        // False for an entry this run holds already (KeptJobFiles::claim).
        std::function<bool(const std::string& id)> claim;
        static Deps fromApp(std::function<bool(const std::string& text)> notify);
    };

    explicit JobResume(Deps deps);

    // The user's jobs to reopen, oldest first, each with its entry in job->strMoneyEntry.
    std::vector<PrintJobPtr> jobsOf(const UserInfo& user);

    // The words for two paid codes of one job.
    static std::string paidTwiceText(const MoneyJournal::Entry& entry, const std::string& newerTrade);
    // A trade found paid after its job printed under another order or trade.
    static std::string paidAfterPrintText(const MoneyJournal::Entry& entry, const std::string& printedOrder);
    // A trade still waiting, told once per run.
    static std::string watchedText(const MoneyJournal::Entry& entry);

private:
    enum class Outcome { Reopen, Watch, Tell };
    struct Told {
        MoneyJournal::Entry entry;
        std::string text;  // its own words; "" for the common notice
        bool done = true;  // told for the last time: it goes once the user closed the notice
    };

    Outcome prepare(MoneyJournal::Entry& entry, const UserInfo& user, std::vector<Told>& told);
    // The entry read back as a money matter, its trades asked, and what it needs now.
    Outcome fromMatter(MoneyJournal::Entry& entry, const UserInfo& user, std::vector<Told>& told);
    // The matter's actions of this look: its polls and journal writes; its words kept in words.
    void carryOut(MoneyMatter& matter, MoneyMatter::Actions actions, MoneyJournal::Entry& entry, const UserInfo& user,
                  std::vector<std::string>& words);
    void drop(const MoneyJournal::Entry& entry);
    void tell(const std::vector<Told>& told);
    // The printer chosen, found again from the service's device lists or the LAN scan (address
    // and account password from there); not found: no address, shown as unavailable.
    PrinterInfo findPrinter(const PrinterInfo& kept, const UserInfo& user);

    Deps m_deps;
    ShareApi m_api;
};
