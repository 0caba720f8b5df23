// qvr-print: prints a PDF, PostScript or PCL XL file to the virtual printer.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "InterruptGuard.h"
#include "JobFileWriter.h"
#include "PortHandoff.h"
#include "PrintOptions.h"
#include "platform/Folders.h"
#include "platform/spool/PrinterConfig.h"
#include "platform/spool/SpoolFolder.h"

namespace spool = platform::spool;

namespace {

int fail(int status, const std::string& message)
{
    std::fprintf(stderr, "qvr-print: %s\n", message.c_str());
    return status;
}

// The file's name as a terminal shows it: control characters would move the cursor or recolour.
std::string shownName(const std::string& path)
{
    std::string name = std::filesystem::path(path).filename().string();
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return name;
}

spool::SpoolJob ticketFor(const PrintOptions& options, const JobFileWriter& writer)
{
    spool::SpoolJob ticket;
    ticket.printerName = spool::kVirtualPrinterName;
    ticket.document = writer.documentName();
    ticket.devMode.copies = writer.copies();
    ticket.devMode.duplex = options.duplex;
    ticket.devMode.paperSize = options.paperSize;
    ticket.devMode.color = options.color ? spool::kColorColor : spool::kColorMonochrome;
    ticket.devMode.collate = options.collate ? 1 : 0;
    return ticket;
}

}  // namespace

int main(int argc, char** argv)
{
    PrintOptions options;
    std::string error;
    if (!options.parse(std::vector<std::string>(argv + 1, argv + argc), error)) {
        std::fprintf(stderr, "qvr-print: %s\n\n%s", error.c_str(), PrintOptions::usage().c_str());
        return 1;
    }
    if (options.help) {
        std::fputs(PrintOptions::usage().c_str(), stdout);
        return 0;
    }
    spool::SpoolFolder folder(spool::SpoolFolder::defaultRoot());
    std::string portFile = platform::portFilePath();
    if (!folder.open() || portFile.empty()) return fail(2, "no private spool folder or Documents folder");

    JobFileWriter writer(options, spool::PrinterConfig::loadDefault());
    if (!writer.open(error)) return fail(2, error);
    // Converting and handing the job over take a second or more: say at once that it is on its way.
    std::printf("printing %s to %s ...\n", shownName(options.input).c_str(), spool::kVirtualPrinterName);
    std::fflush(stdout);
    std::string jobFile = folder.root() + "/.print-" + std::to_string(::getpid()) + ".tmp-job";
    if (!writer.write(jobFile, folder.root(), error)) {
        ::unlink(jobFile.c_str());
        return fail(2, error);
    }
    bool madePdf = false;
    std::string companion = writer.companionPdf(folder.root(), madePdf, error);
    // Without it the job still prints on a printer of the local network.
    if (companion.empty() && !error.empty()) std::fprintf(stderr, "qvr-print: no PDF kept of the job: %s\n", error.c_str());
    uint32_t id = 0;
    PortHandoff handoff(folder, portFile);
    auto result = handoff.submit(jobFile, companion, ticketFor(options, writer),
                                 std::chrono::seconds(options.waitSeconds), id, error);
    ::unlink(jobFile.c_str());
    if (madePdf) ::unlink(companion.c_str());
    if (result == PortHandoff::kInterrupted) {
        std::fprintf(stderr, "qvr-print: %s\n", error.c_str());
        InterruptGuard::endByCaughtSignal();
    }
    if (result != PortHandoff::kTaken) return fail(result, error);
    std::printf("job %u printed to %s\n", id, spool::kVirtualPrinterName);
    return 0;
}
