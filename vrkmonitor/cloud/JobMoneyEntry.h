#pragma once
// What a money-journal entry of the per-job window keeps to reopen that window after the
// program ended: the job (its kept files and print settings), the account and device chosen, the
// confirmation's query and the QR payment. Read back with defaults for anything missing or odd.
// It keeps no paths and no printer address: files come from the entry's id, printers from the
// service or the LAN scan.
#include <json/json.h>

#include <optional>
#include <string>

#include "MoneyJournal.h"
#include "ShareApi.h"
#include "ShareView.h"
#include "core/CompanyInfo.h"
#include "core/PrintJobInfo.h"

struct JobMoneyEntry {
    CompanyInfo account;  // without its devices
    PrinterInfo device;
    ConfirmQuery query;   // without the token: the next login brings one
    std::optional<PayRequest> pay;  // the QR payment shown, without base URL and token
    bool charged = false;  // the service charged the order: only the print is left
    // A later code shown for the same job while this trade was still open: if both are paid, the
    // user is told with both numbers.
    std::string newerTrade;
    // Every entry of one job names the job's first entry: when the job prints, the others of its
    // group learn the order it printed under, and a trade of theirs found paid later is told as a
    // payment to claim, never printed again. "" in entries of older versions: the entry's own id.
    std::string group;
    std::string printedOrder;

    static Json::Value toJson(const _tagPrintJobInfo& job, const JobMoneyEntry& entry);
    // The entry's amount with its unit: a QR trade is paid in yuan, the balance kept in zu.
    static std::string amountText(const MoneyJournal::Entry& entry);
    static JobMoneyEntry fromJson(const Json::Value& resume);

    // The job's own part: its print settings.
    static Json::Value jobToJson(const _tagPrintJobInfo& job);
    // Why the entry's job cannot be printed as the catcher would have caught it (copies, pages or
    // paper out of what a caught job can hold), in words for the user; "" when it can.
    static std::string jobRefusal(const MoneyJournal::Entry& entry);
    // A job record from an entry, as the charge step gets it from the catcher (billing pages
    // computed again); converted already.
    // Its files are those kept under keptRoot for the entry's id; none when nothing is kept there.
    static PrintJobPtr jobFromJson(const MoneyJournal::Entry& entry, const std::string& keptRoot);

    // An entry this run holds (written by one of its windows, or resumed once): false when it was
    // claimed before, so no later login of this run reopens it a second time. Any thread.
    static bool claim(const std::string& id);
    // Lets a later look of this run take the entry again (a trade still watched).
    static void release(const std::string& id);
    // A trade still watched is told once per run (its window told it already: mark it told).
    static void markWatchTold(const std::string& id);
    static bool firstWatchTelling(const std::string& id);
    // The entry's group: its own id when it names none.
    static std::string groupOf(const MoneyJournal::Entry& entry);
};
