// What qvr-print reads: the first byte picks the reader, the rest is its input.
//  - 0: the start of an input file: its kind, the copies a finished job's header sets, and the
//    document name made fit for the header; a header written for that name and some copies
//    reads back as a job with those copies.
//  - 1: a PCL XL stream as Ghostscript would write it, copied with the edits the byte picks (A3
//    as the custom size, grey as colour), from memory to memory.
//  - 2: the command line, one argument per NUL-separated piece.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Files.h"
#include "JobFileWriter.h"
#include "PrintOptions.h"

namespace {

void head(const std::string& input, uint8_t b)
{
    (void)JobFileWriter::detect(input);
    if (JobFileWriter::pjlCopies(input) < 1) std::abort();
    const std::string name = JobFileWriter::pjlName(input);
    if (name.size() > 200) std::abort();
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '"') std::abort();
    const int copies = 1 + b * 37;
    const std::string header = JobFileWriter::pjlHeader(name, copies);
    if (JobFileWriter::detect(header) != InputKind::PjlJob || JobFileWriter::pjlCopies(header) != copies)
        std::abort();
}

void stream(const std::string& input, uint8_t b)
{
    std::string copy = input;
    FILE* in = fmemopen(copy.data(), copy.size(), "rb");
    if (!in) return;  // an empty input
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    if (!out) std::abort();
    JobFileWriter::StreamEdits edits;
    edits.a3Custom = b & 1;
    edits.color = b & 2;
    std::string error;
    (void)JobFileWriter::copyStream(in, out, edits, error);
    std::fclose(in);
    std::fclose(out);
    std::free(buffer);
}

void commandLine(const std::string& input)
{
    const std::vector<std::string> args = fuzzsupport::splitAtNul(input);
    PrintOptions options;
    std::string error;
    if (options.parse(args, error) && !options.help &&
        (options.copies < 1 || options.waitSeconds < 0 || options.input.empty()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const uint8_t b = data[0] / 3;
    switch (data[0] % 3) {
    case 0: head(input, b); break;
    case 1: stream(input, b); break;
    default: commandLine(input); break;
    }
    return 0;
}
