#pragma once
// Builds the job file the virtual printer's port writes: a driver-like PJL header around a
// PCL XL stream. PDF and PostScript go through Ghostscript first.
#include <cstdio>
#include <string>
#include <vector>

#include "PrintOptions.h"
#include "platform/spool/PrinterConfig.h"

enum class InputKind { Unknown, Pdf, PostScript, PclXl, PjlJob };

class JobFileWriter {
public:
    JobFileWriter(const PrintOptions& options, const platform::spool::PrinterConfig& config);

    // Reads the start of the input; false with a message when it is not a regular file, cannot
    // be read, is no supported type, or is a finished job whose own copy count -n contradicts.
    bool open(std::string& error);
    InputKind kind() const { return m_kind; }
    // The copies the job file prints, and so the copies charged.
    int copies() const { return m_copies; }
    // Writes the whole job file to path; workDir takes Ghostscript's temporary output.
    bool write(const std::string& path, const std::string& workDir, std::string& error) const;
    // The PDF that goes with the job (for printing across networks): the input itself when it is
    // a PDF, a PDF made of it in workDir for PostScript (made says so; the caller removes it), ""
    // for PCL XL and when the PostScript could not be turned into a PDF (error says why).
    std::string companionPdf(const std::string& workDir, bool& made, std::string& error) const;
    // The name that goes into the header: the title, else the input file's name.
    std::string documentName() const;

    static InputKind detect(const std::string& head);
    // The name as a PJL string may hold it: valid UTF-8 without control characters or double
    // quotes, at most 200 bytes, with "\", "(" and ")" escaped as the print stream's texts are.
    static std::string pjlName(const std::string& name);
    static std::string pjlHeader(const std::string& pjlName, int copies);
    // The copies a finished job's PJL header sets (the first "SET QTY=" or "SET COPIES=" line,
    // as the monitor reads it); 1 when it sets none.
    static int pjlCopies(const std::string& head);
    static std::vector<std::string> gsArguments(const PrintOptions& options, const std::string& input,
                                                const std::string& output);
    static std::vector<std::string> pdfArguments(const std::string& input, const std::string& output);
    // What copyStream changes in Ghostscript's stream to make it read as the printer's driver
    // writes it.
    struct StreamEdits {
        // Every page's enumerated A3 media size becomes the custom A3 size, with the duplex
        // page mode moved right before it.
        bool a3Custom = false;
        // Every grey colour space chosen is preceded by an RGB one, so the job reads as colour.
        bool color = false;
    };
    // Copies a PCL XL stream from its ") HP-PCL XL" line on, with the edits made.
    static bool copyStream(std::FILE* in, std::FILE* out, const StreamEdits& edits, std::string& error);

private:
    bool runGs(const std::vector<std::string>& args, std::string& error) const;

    PrintOptions m_options;
    platform::spool::PrinterConfig m_config;
    InputKind m_kind = InputKind::Unknown;
    int m_copies = 1;
};
