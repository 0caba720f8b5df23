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
    // A caught job of at most 512 MiB holds fewer pages than this; a reopened one with more is
    // refused, so its billing pages (copies x pages x 2 for A3) always fit.
    static constexpr int kMaxPages = 100000;

    CompanyInfo account;  // without its devices
    PrinterInfo device;
    ConfirmQuery query;   // without the token: the next login brings one
    std::optional<PayRequest> pay;  // the QR payment shown, without base URL and token
    bool charged = false;  // the service charged the order: only the print is left
    // Read from entries of older versions only, which kept one entry per code: a later code of
    // the same job (both paid: the user is told both numbers) and the order the job printed
    // under (a trade of theirs found paid later is told, never printed again).
    std::string newerTrade;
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

};
