#pragma once
// Makes the PDF of a caught job: from the PDF that came with the job when there is one, else with
// a configured external PCL-to-PDF program.
#include <string>

#include "platform/spool/PrinterConfig.h"

class PdfMaker {
public:
    enum Result { kMade = 0, kFailed = 1, kNoConverter = 2 };

    explicit PdfMaker(platform::spool::PrinterConfig config, int converterTimeoutMs = 590 * 1000);

    Result make(const std::string& pclPath, const std::string& pdfPath, std::string& error) const;

    // True when the file is a regular file that starts like a PDF.
    static bool looksLikePdf(const std::string& path);

private:
    Result fromCompanion(const std::string& companion, const std::string& pdfPath, std::string& error) const;
    Result convert(const std::string& pclPath, const std::string& pdfPath, std::string& error) const;

    platform::spool::PrinterConfig m_config;
    int m_timeoutMs;
};
