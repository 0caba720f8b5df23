// qvr-pcl2pdf PCL PDF [silent]: writes the PDF of a caught job. Exit status 0 when the PDF is
// there, 1 when making it failed, 2 when there is no way to make it, 3 on a bad command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "PdfMaker.h"

int main(int argc, char** argv)
{
    bool silent = argc == 4 && std::strcmp(argv[3], "silent") == 0;
    if (argc < 3 || argc > 4 || (argc == 4 && !silent)) {
        std::fputs("Usage: qvr-pcl2pdf PCL PDF [silent]\n"
                   "Writes the PDF of a caught print job: the PDF that was printed, when it came with the\n"
                   "job (PCL.src.pdf), else what the program named by the config key pcl2pdf_program makes\n"
                   "of the PCL XL file (run as: program PCL OUTPUT).\n",
                   stderr);
        return 3;
    }
    std::string error;
    PdfMaker maker(platform::spool::PrinterConfig::loadDefault());
    PdfMaker::Result result = maker.make(argv[1], argv[2], error);
    if (result != PdfMaker::kMade) std::fprintf(stderr, "qvr-pcl2pdf: %s\n", error.c_str());
    return result;
}
