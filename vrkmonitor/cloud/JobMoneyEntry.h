#pragma once
// What a money-journal entry of the per-job window keeps to reopen that window after the
// program ended: the job (its kept files and print settings), the account and device chosen, the
// confirmation's query and the QR payment. Read back with defaults for anything missing or odd.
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

    static Json::Value toJson(const _tagPrintJobInfo& job, const JobMoneyEntry& entry);
    static JobMoneyEntry fromJson(const Json::Value& resume);

    // The job's own part: its kept files and print settings.
    static Json::Value jobToJson(const _tagPrintJobInfo& job);
    // A job record from an entry, as the charge step gets it from the catcher; converted already.
    static PrintJobPtr jobFromJson(const MoneyJournal::Entry& entry);
    // The kept files' paths in the job's part.
    static void setFiles(Json::Value& resume, const std::string& pcl, const std::string& pdf);

    // An entry this run holds (written by one of its windows, or resumed once): false when it was
    // claimed before, so no later login of this run reopens it a second time. Any thread.
    static bool claim(const std::string& id);
};
