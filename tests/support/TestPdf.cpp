/*
 * makeTextPdf writes a PostScript program with one showpage per page and has Ghostscript's
 * pdfwrite device turn it into name.pdf. tinyPdf builds a three-object PDF in memory, recording
 * each object's byte offset just before appending it, so the xref table is exact.
 */
#include "TestPdf.h"

#include <cstdio>
#include <fstream>

#include "platform/Process.h"

std::string makeTextPdf(const std::filesystem::path& dir, const std::string& name, int pages)
{
    const auto ps = dir / (name + ".ps");
    const auto pdf = dir / (name + ".pdf");
    {
        std::ofstream out(ps);
        out << "%!PS\n/Helvetica findfont 24 scalefont setfont\n";
        // pages of 0 or less writes no page at all.
        for (int i = 1; i <= pages; ++i) out << "72 720 moveto (page " << i << ") show showpage\n";
    }
    auto r = platform::runProcess(
        "gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf.string(), ps.string()},
        60000);
    return r.exited && r.exitCode == 0 ? pdf.string() : std::string();
}

std::string tinyPdf()
{
    const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"};
    std::string pdf = "%PDF-1.4\n";
    // "0 4" declares four entries starting at object 0. Entry 0 is the free-list head with
    // generation 65535.
    std::string xref = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
        char row[32];
        // Each row is 20 bytes as xref requires. Object 1 follows the 9-byte "%PDF-1.4\n" header,
        // so its row is "0000000009 00000 n \n".
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", pdf.size());
        xref += row;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // startxref must point where the xref keyword begins, right after the last object.
    const size_t at = pdf.size();
    return pdf + xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
}
