#include "TestPdf.h"

#include <fstream>

#include "platform/Process.h"

std::string makeTextPdf(const std::filesystem::path& dir, const std::string& name, int pages)
{
    const auto ps = dir / (name + ".ps");
    const auto pdf = dir / (name + ".pdf");
    {
        std::ofstream out(ps);
        out << "%!PS\n/Helvetica findfont 24 scalefont setfont\n";
        for (int i = 1; i <= pages; ++i) out << "72 720 moveto (page " << i << ") show showpage\n";
    }
    auto r = platform::runProcess(
        "gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf.string(), ps.string()},
        60000);
    return r.exited && r.exitCode == 0 ? pdf.string() : std::string();
}
