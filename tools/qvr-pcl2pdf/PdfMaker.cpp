/*
 * Makes the PDF of a caught job through make. A companion PDF beside the job is moved onto pdfPath
 * when it looks like a PDF. Otherwise a job file that exists is run through the configured
 * converter into a pid-named temporary, which is renamed onto pdfPath only after a zero exit and a
 * PDF-looking result. Each failing path writes a message to error, and the result tells a failed
 * attempt from there being no converter to try.
 */
#include "PdfMaker.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/Process.h"
#include "platform/spool/SafeFile.h"

namespace spool = platform::spool;

PdfMaker::PdfMaker(spool::PrinterConfig config, int converterTimeoutMs)
    : m_config(std::move(config)), m_timeoutMs(converterTimeoutMs)
{
}

bool PdfMaker::looksLikePdf(const std::string& path)
{
    if (!spool::isRegularFile(path)) return false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char head[1024];
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // Only the first 1024 bytes are read, and a %PDF- anywhere in them counts. A shorter file is
    // searched in full, and an empty one gives false.
    return std::string(head, n).find("%PDF-") != std::string::npos;
}

PdfMaker::Result PdfMaker::fromCompanion(const std::string& companion, const std::string& pdfPath,
                                         std::string& error) const
{
    // The companion is used once: moving it leaves nothing behind in the job folder.
    if (std::rename(companion.c_str(), pdfPath.c_str()) == 0 || spool::copyFileAtomic(companion, pdfPath)) {
        spool::removeFile(companion);
        return kMade;
    }
    error = "cannot write " + pdfPath;
    return kFailed;
}

PdfMaker::Result PdfMaker::convert(const std::string& pclPath, const std::string& pdfPath, std::string& error) const
{
    // The pid suffix keeps two runs that write the same PDF from sharing one temporary file.
    std::string temp = pdfPath + ".tmp-" + std::to_string(::getpid());
    auto result = platform::runProcess(m_config.pcl2pdfProgram, {pclPath, temp}, m_timeoutMs);
    // The steps short-circuit, so looksLikePdf and rename run only after a clean exit with status
    // 0.
    bool ok = result.started && result.exited && result.exitCode == 0 && looksLikePdf(temp) &&
              std::rename(temp.c_str(), pdfPath.c_str()) == 0;
    // The temporary is removed on every path. After a successful rename it no longer exists under
    // that name.
    spool::removeFile(temp);
    if (ok) return kMade;
    // A failure is reported by its first cause: not started, then timed out, else anything else,
    // such as a nonzero exit or output that is not a PDF.
    if (!result.started) error = "cannot start " + m_config.pcl2pdfProgram + ": " + std::strerror(result.startError);
    else if (result.timedOut) error = m_config.pcl2pdfProgram + " took too long and was stopped";
    else error = m_config.pcl2pdfProgram + " wrote no PDF";
    return kFailed;
}

PdfMaker::Result PdfMaker::make(const std::string& pclPath, const std::string& pdfPath, std::string& error) const
{
    std::string companion = spool::companionPdfOfJob(pclPath);
    // The companion is checked before the job file, so a job with a PDF beside it needs no PCL
    // file or converter.
    if (looksLikePdf(companion)) return fromCompanion(companion, pdfPath, error);
    if (!spool::isRegularFile(pclPath)) {
        error = "no job file " + pclPath;
        return kFailed;
    }
    if (!m_config.pcl2pdfProgram.empty()) return convert(pclPath, pdfPath, error);
    error = "no PDF came with this job and no PCL-to-PDF converter is configured (config key pcl2pdf_program)";
    return kNoConverter;
}
