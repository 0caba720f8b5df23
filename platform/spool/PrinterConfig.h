#pragma once
// What the virtual printer and its converter read from config/config.json beside the programs.
#include <string>

namespace platform::spool {

struct PrinterConfig {
    std::string gsProgram = "gs";  // Ghostscript, for PDF and PostScript to PCL XL
    std::string pcl2pdfProgram;    // an external PCL-to-PDF converter; empty: none

    // Reads the keys gs_program and pcl2pdf_program of the file; a missing or unreadable file,
    // or a key that is not a non-empty string, leaves the default.
    static PrinterConfig load(const std::string& configFile);
    // config/config.json in the program's folder.
    static PrinterConfig loadDefault();
};

// Where a job's companion PDF sits in the job folder, and beside the port file.
inline std::string companionPdfOfJob(const std::string& jobFile) { return jobFile + ".src.pdf"; }
inline std::string companionPdfOfPort(const std::string& portFile) { return portFile + ".pdf"; }

// Ghostscript's -sOutputFile value for a path: a "%" there starts a page-number format, "%%" is
// a plain "%".
inline std::string gsOutputFile(const std::string& path)
{
    std::string out;
    for (char c : path) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

}  // namespace platform::spool
