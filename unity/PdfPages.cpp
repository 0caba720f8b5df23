// getPdfPageCount lives apart: qpdf's headers build only as C++17 under clang (see CMakeLists.txt).
#include <algorithm>
#include <climits>
#include <string>

// We use no PointerHolder; this keeps qpdf's transition warning quiet.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "toolkit.h"

int getPdfPageCount(const std::string& path)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path.c_str(), "");
        size_t pages = QPDFPageDocumentHelper(pdf).getAllPages().size();
        return static_cast<int>(std::min<size_t>(pages, INT_MAX));
    } catch (...) {
        return 0;
    }
}
