/*
 * Turns a per-job window's money entry to and from JSON for the money journal, and rebuilds a
 * print job from it. toJson nests the job settings, account, device, confirmation query and an
 * optional QR payment under their own keys. fromJson and jobFromJson read those parts back through
 * part and flag, so a missing or mistyped value falls back to a default instead of failing.
 * jobFromJson takes copies, pages and paper as they stand; jobRefusal is the separate check that
 * they lie in the range a caught job can hold.
 */
#include "JobMoneyEntry.h"


#include "Money.h"
#include "jobs/JobCatch.h"
#include "jobs/KeptJobFiles.h"
#include "platform/JsonFields.h"
#include "platform/spool/PrintQueue.h"
#include "toolkit.h"

namespace jf = jsonfields;

namespace {

// Returns the member only when it is a JSON object, otherwise a shared static empty object, so jf
// reads on the result find no keys and use their defaults; the static fallback keeps the returned
// reference valid after the call.
const Json::Value& part(const Json::Value& doc, const char* key)
{
    static const Json::Value empty(Json::objectValue);
    const Json::Value* v = jf::member(doc, key);
    return v && v->isObject() ? *v : empty;
}

// True only for a real JSON boolean true: a missing key, the number 1 or the string "true" all
// read as false.
bool flag(const Json::Value& doc, const char* key)
{
    const Json::Value* v = jf::member(doc, key);
    return v && v->isBool() && v->asBool();
}

// Writes the chosen printer without its address or device password; deviceFrom reads these same
// keys back.
Json::Value deviceJson(const PrinterInfo& d)
{
    Json::Value o(Json::objectValue);
    o["id"] = d.nID;
    o["code"] = d.strCode;
    o["nickname"] = wideToUtf8(d.strNickname);
    o["tid"] = d.nTid;
    o["brand"] = d.strBrand;
    o["model"] = d.strModel;
    o["paper"] = d.strPaperSize;
    o["color"] = d.strColor;
    // The printer account's user only: its password is asked of the service again on resuming.
    o["user"] = d.strDeviceUser;
    o["lan"] = d.isLan;
    return o;
}

PrinterInfo deviceFrom(const Json::Value& o)
{
    PrinterInfo d;
    d.nID = jf::integer(o, "id");
    d.strCode = jf::text(o, "code");
    d.strNickname = utf8ToWide(jf::text(o, "nickname"));
    // No address is taken from the journal: the printer is found again from the service or the LAN.
    d.nTid = jf::integer(o, "tid");
    d.strBrand = jf::text(o, "brand");
    d.strModel = jf::text(o, "model");
    d.strPaperSize = jf::text(o, "paper");
    d.strColor = jf::text(o, "color");
    d.strDeviceUser = jf::text(o, "user");
    d.isLan = flag(o, "lan");
    d.nDisplayState = 1;  // it was chosen to print on; the retry does not choose again
    return d;
}

}  // namespace

Json::Value JobMoneyEntry::jobToJson(const _tagPrintJobInfo& job)
{
    // No paths: the kept files are found from the entry's id alone.
    Json::Value o(Json::objectValue);
    o["id"] = job.nJobId;
    o["name"] = wideToUtf8(job.strDocumentName);
    o["pages"] = job.nPageNums;
    o["copies"] = job.nCopies;
    o["paper"] = job.nPaperSize;
    o["duplex"] = job.isDuplex;
    o["duplexType"] = job.nDuplexType;
    o["color"] = job.isColor;
    o["collate"] = job.isCollate;
    o["type"] = job.nType;
    o["document"] = job.strDocumentId;
    return o;
}

// Writes account, device, query and charged every time, and pay only when a QR payment was shown;
// newerTrade and printedOrder are not written here, so fromJson finds them only in entries that
// already held the keys newer and printed.
Json::Value JobMoneyEntry::toJson(const _tagPrintJobInfo& job, const JobMoneyEntry& e)
{
    Json::Value o(Json::objectValue);
    o["job"] = jobToJson(job);
    Json::Value account(Json::objectValue);
    account["id"] = e.account.nCompanyId;
    account["name"] = wideToUtf8(e.account.strCompanyName);
    account["type"] = e.account.nCompanyType;
    account["limitColor"] = e.account.nLimitColor;
    account["personal"] = e.account.isPersonal;
    o["account"] = account;
    o["device"] = deviceJson(e.device);
    Json::Value query(Json::objectValue);
    query["order"] = e.query.orderId;
    query["printType"] = e.query.printType;
    query["payType"] = e.query.payType;
    query["document"] = e.query.documentId;
    o["query"] = query;
    o["charged"] = e.charged;
    if (e.pay) {
        Json::Value pay(Json::objectValue);
        pay["trade"] = e.pay->outTradeNo;
        pay["url"] = e.pay->payCodeUrl;
        pay["payType"] = e.pay->payType;
        pay["order"] = e.pay->orderId;
        o["pay"] = pay;
    }
    return o;
}

std::string JobMoneyEntry::amountText(const MoneyJournal::Entry& entry)
{
    // An entry with no trade is a balance amount and takes zu, one with a trade takes 元; for
    // example amountFen 150 with an empty trade gives formatFen(150) followed by zu.
    return money::formatFen(entry.amountFen) + (entry.trade.empty() ? "zu" : "元");
}

// Every part is read through part(), so an absent account, device or query leaves its fields at
// jf's defaults, with printType and payType falling back to 1.
JobMoneyEntry JobMoneyEntry::fromJson(const Json::Value& resume)
{
    JobMoneyEntry e;
    const Json::Value& account = part(resume, "account");
    e.account.nCompanyId = jf::integer(account, "id");
    e.account.strCompanyName = utf8ToWide(jf::text(account, "name"));
    e.account.nCompanyType = jf::integer(account, "type");
    e.account.nLimitColor = jf::integer(account, "limitColor");
    e.account.isPersonal = flag(account, "personal");
    e.device = deviceFrom(part(resume, "device"));
    const Json::Value& query = part(resume, "query");
    e.query.orderId = jf::text(query, "order");
    e.query.printType = jf::integer(query, "printType", 1);
    e.query.payType = jf::integer(query, "payType", 1);
    e.query.documentId = jf::text(query, "document");
    e.charged = flag(resume, "charged");
    e.newerTrade = jf::text(resume, "newer");
    e.printedOrder = jf::text(resume, "printed");
    const Json::Value& pay = part(resume, "pay");
    // A payment is restored only when its trade number is non-empty, otherwise pay stays unset;
    // the status path is not stored, so it is set to kPaySee, and payType falls back to 2 here
    // rather than 1.
    if (!jf::text(pay, "trade").empty()) {
        PayRequest p;
        p.outTradeNo = jf::text(pay, "trade");
        p.payCodeUrl = jf::text(pay, "url");
        p.payType = jf::integer(pay, "payType", 2);
        p.orderId = jf::text(pay, "order");
        p.statusPath = ShareApi::kPaySee;
        e.pay = p;
    }
    return e;
}

// Reads with the same defaults jobFromJson uses (copies 1, pages 0, paper 1), so an entry without
// these keys passes. Example: copies 0 gets the copies message, pages 100001 is over kMaxPages,
// and paper 3 fails because only 1 and 2 are accepted.
std::string JobMoneyEntry::jobRefusal(const MoneyJournal::Entry& entry)
{
    const Json::Value& o = part(entry.resume, "job");
    const int copies = jf::integer(o, "copies", 1);
    const int pages = jf::integer(o, "pages");
    const int paper = jf::integer(o, "paper", 1);
    if (copies < 1 || copies > JobCatch::kMaxCopies) return "份数无效（" + std::to_string(copies) + "）";
    if (pages < 0 || pages > kMaxPages) return "页数无效（" + std::to_string(pages) + "）";
    if (paper != 1 && paper != 2) return "纸张无效（" + std::to_string(paper) + "）";
    return "";
}

PrintJobPtr JobMoneyEntry::jobFromJson(const MoneyJournal::Entry& entry, const std::string& keptRoot)
{
    const Json::Value& o = part(entry.resume, "job");
    auto job = std::make_shared<_tagPrintJobInfo>();
    // Paths an older version wrote are ignored: only what is kept under the id's own folder counts.
    if (const auto files = KeptJobFiles(keptRoot).filesOf(entry.id)) {
        job->strPclPath = files->pcl;
        job->strPdfPath = files->pdf;
    }
    // hasPdf is false whenever no PDF path was found, including when no files are kept at all.
    job->hasPdf = !job->strPdfPath.empty();
    job->isConverted = true;  // nothing converts it again; its files go with its entry
    job->nJobId = jf::integer(o, "id");
    // The printer name is not stored in the entry, so it is always set to the virtual printer's.
    job->strPrinterName = utf8ToWide(platform::spool::kVirtualPrinterName);
    job->strDocumentName = utf8ToWide(jf::text(o, "name"));
    job->nPageNums = jf::integer(o, "pages");
    job->nCopies = jf::integer(o, "copies", 1);
    job->nPaperSize = jf::integer(o, "paper", 1);
    job->isDuplex = flag(o, "duplex");
    job->nDuplexType = jf::integer(o, "duplexType", 1);
    job->isColor = flag(o, "color");
    job->isCollate = flag(o, "collate");
    job->nType = jf::integer(o, "type", 1);
    job->strDocumentId = jf::text(o, "document");
    // Never kept: computed as the catcher does, so the box is told what it bills.
    job->nBillingPages = JobCatch::billingPages(job->nCopies, job->nPageNums, job->nPaperSize);
    // The order comes from the journal entry itself, not from the resume JSON, and strMoneyEntry
    // ties the job to its entry id so the window that gets the job holds that entry.
    job->strOrderId = entry.order;
    job->strMoneyEntry = entry.id;
    return job;
}
