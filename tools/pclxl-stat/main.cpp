// pclxl-stat FILE: walks a PCL XL job file and prints what the job measurement sees.
#include <cstdio>
#include <string>

#include "PclXlDisassembler.h"

namespace {

void printSummary(const PclXlJobSummary& s)
{
    // A job with no document line prints as (none). Trailing CR and LF are trimmed so the printf
    // adds the only line end.
    std::string doc = s.documentLine.value_or("(none)");
    while (!doc.empty() && (doc.back() == '\n' || doc.back() == '\r')) doc.pop_back();
    std::printf("document line: %s\n", doc.c_str());
    std::printf("BeginSession: %d\n", s.beginSessionCount);
    std::printf("BeginPage: %d\n", s.beginPageCount);
    std::printf("colour: %d\n", s.color);
    std::printf("custom size: %d\n", s.customSize);
    std::printf("A3 paper: %d\n", s.a3Paper);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pclxl-stat FILE\n");
        return 2;
    }
    // The disassembly text goes to stdout as the sink receives it, before the summary lines.
    PclXlOutputSink sink([](PclXlOutputSink& out, const char* data, size_t length) {
        std::fwrite(data, 1, length, stdout);
        out.length = 0;
    });
    PclXlJobSummary summary;
    disassemblePclXl(sink, argv[1], {"."}, summary);
    // Failure is judged by the sink's error count. On any error no summary is printed and the exit
    // status is 1, set apart from 2 for a bad command line.
    if (sink.errorCount != 0) {
        std::fprintf(stderr, "pclxl-stat: %s: %s (code=%d)\n", argv[1], pclXlErrorText(sink.errorCode),
                     sink.errorCode);
        return 1;
    }
    printSummary(summary);
    return 0;
}
