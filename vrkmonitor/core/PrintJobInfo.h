#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "PrinterInfo.h"

// Job status codes (_tagPrintJobInfo::nStatus).
enum JobStatus : int {
    kJobNew = 0,
    kJobLoggedOut = 1,
    kJobPaid = 11,
    kJobCancelled = 13,
    kJobPrinted = 31,
    kJobFailed = 32,
};

// Why sending failed (_tagPrintJobInfo::nFailReason).
enum JobFailReason : int {
    kFailNone = 0,
    kFailNoNetwork = 1,
    kFailOpenPort = 2,
    kFailAddUser = 4,
    kFailJobFile = 5,      // the job file cannot be opened
    kFailUnknown = 6,
    kFailNotRecorded = 7,  // the journal could not record that the send begins
};

// The print-job record. It is shared between the job threads (PrintJobPtr) and never copied.
// The conversion thread works on it beside the charge/send/clear chain and the production
// server waits on its status, so the members those threads share are atomic.
struct _tagPrintJobInfo {
    _tagPrintJobInfo() = default;
    _tagPrintJobInfo(const _tagPrintJobInfo&) = delete;
    _tagPrintJobInfo& operator=(const _tagPrintJobInfo&) = delete;

    int nJobId = 0;
    int nType = 1;  // 1 local-network print, 2 network print
    std::u16string strPrinterName;
    std::string strPclPath;
    std::string strPdfPath;  // strPclPath + ".pdf"; empty for production jobs
    int nPageNums = 0;       // pages of one copy
    int nCopies = 1;
    int nPaperSize = 1;  // 1 A4, 2 A3 (mail order also 3 8K, 4 16K)
    bool isDuplex = false;
    int nDuplexType = 1;  // 1 long edge, 2 short edge
    bool isColor = false;
    bool isCollate = false;
    std::string strDocumentId;
    std::u16string strDocumentName;
    int nFileSize = 0;  // MiB (the mail-order dialog keeps KiB here)
    int nSplitStart = 0;
    int nSplitEnd = 0;
    std::string strMaterial;  // paper weight as text, "70" or "60"
    bool isBinding = false;
    int nBindingType = 0;
    std::u16string strRemark;
    std::string strOrderId;  // partner order id
    int nBillingPages = 0;
    bool isVistor = false;
    int nFailReason = kFailNone;
    std::atomic<bool> isConverted{false};  // written by the conversion thread
    std::atomic<bool> hasPdf{false};       // the conversion left a usable PDF at strPdfPath
    PrinterInfo oPrinterInfo;
    std::atomic<int> nStatus{kJobNew};  // read by the production server while the chain runs
    bool isColorDevice = false;
    std::string strPrinterIp;
    bool isProduce = false;
    bool isQuiet = false;
    bool isQuietSend = false;
    std::string strMoneyEntry;  // its money-journal entry while its money is not settled
};

using PrintJobPtr = std::shared_ptr<_tagPrintJobInfo>;
