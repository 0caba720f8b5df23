// A job file the virtual printer wrote, as VrkMonitor takes it in and sends it on: measured from
// the file (PCL XL walk), its copies, pages, paper and document name set from the measurement
// (JobCatch::applySummary with the PJL copies and the document line), then the account header
// and the per-printer rewrite made on the file. The first byte picks the record's copies and the
// printer, the second the account header's texts; the rest is the file. The record's copies stay
// within 1..9999, and the file after the rewrites equals the same replacements made in memory.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "PclXlJob.h"
#include "PclXlJobSummary.h"
#include "Files.h"
#include "RunFolder.h"
#include "core/PrintJobInfo.h"
#include "jobs/JobCatch.h"
#include "jobs/PrinterRewrite.h"

namespace {

struct Printer {
    const char* brand;
    const char* model;
};

const Printer kPrinters[] = {{"Fuji Xerox", "workcentre 7855"}, {"Ricoh", "x"},          {"Brother", "MFC-8530DN"},
                             {"Toshiba", "x"},                  {"Sharp", "Sharp 4110"}, {"KONICA MIN", "bizhub C458"},
                             {"Sharp", "Sharp 266"},            {"HP", "x"}};

// Account texts: usable ones, and ones that would break out of their PJL line.
const char* const kTexts[] = {"", "user", "p@ss word", "a\"b", "line\nbreak", "\x7f", "账户"};
constexpr size_t kTextCount = sizeof kTexts / sizeof *kTexts;

std::string replaced(std::string content, const std::vector<PrinterRewrite::Pass>& passes)
{
    for (const auto& [from, to] : passes) content = fuzzsupport::replaceAll(content, from, to);
    return content;
}

const std::string& filePath()
{
    static const std::string path = fuzzsupport::runFolder("job_file_fuzz") + "/QvrPort.1";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t knobs = data[0];
    const uint8_t account = data[1];
    std::string content(reinterpret_cast<const char*>(data) + 2, size - 2);
    fuzzsupport::writeFile(filePath(), content);

    std::unique_ptr<PclXlJobSummary> summary;
    _tagPrintJobInfo job;
    job.nCopies = 1 + (knobs >> 6);  // a spool ticket's copies; 1 lets the PJL header say
    if (parsePclXlFile(filePath(), summary)) {
        JobCatch::applySummary(job, *summary);
        if (job.nCopies < 1 || job.nCopies > JobCatch::kMaxCopies || job.nPageNums < 0) std::abort();
    }

    const Printer& printer = kPrinters[knobs % 8];
    const std::string user = kTexts[account % kTextCount], password = kTexts[(account / kTextCount) % kTextCount];
    const std::string sharp = kTexts[(account >> 4) % kTextCount];
    const auto accountPasses = PrinterRewrite::accountPasses(user, password, printer.brand, printer.model, sharp);
    const PrinterRewrite::Account done =
        PrinterRewrite::addUserPassword(filePath(), user, password, printer.brand, printer.model, sharp);
    if (done == PrinterRewrite::Account::Done) content = replaced(content, accountPasses);

    PrinterRewrite::Job rules;
    rules.brand = printer.brand;
    rules.model = printer.model;
    rules.copies = job.nCopies;
    rules.collate = knobs & 0x08;
    rules.paperSize = job.nPaperSize;
    rules.duplex = knobs & 0x10;
    rules.duplexType = (knobs & 0x20) ? 2 : 1;
    PrinterRewrite::applyRules(filePath(), rules);
    if (fuzzsupport::readFile(filePath()) != replaced(content, PrinterRewrite::rulePasses(rules))) std::abort();
    return 0;
}
