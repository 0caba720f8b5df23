// Any bytes as a PDF the user picked: the page count reads the file as the programs do (qpdf on a
// path), from one file in the run's private folder that each input overwrites.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RunFolder.h"
#include "toolkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzsupport::runFolder("pdf_pages_fuzz") + "/picked.pdf";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    if (getPdfPageCount(path) < 0) std::abort();
    return 0;
}
