/*
 * Writes the statistics lines of a finished walk and fills the summary's counts and flags from the
 * same counters. Lines come in a fixed order: file size, then operators, attributes and data
 * types, each by ascending byte or identifier and each flushed on its own.
 */
#include "PclXlStatistics.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>

#include "PclXlByteClass.h"
#include "PclXlSymbolTable.h"

namespace {

// These match the operator and attribute values of the same names in the symbol table.
constexpr uint8_t kBeginSession = 0x41;
constexpr uint8_t kBeginPage = 0x43;
constexpr uint8_t kRgbColor = 0x0B;
constexpr uint8_t kCustomMediaSize = 0x2F;

void line(PclXlOutputSink& sink, const char* format, ...) __attribute__((format(printf, 2, 3)));

void line(PclXlOutputSink& sink, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length it wanted, so a 600-character line is cut to the 511 characters
    // that fit; a negative result drops the line.
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    sink.append(std::string_view(text, std::min<size_t>(static_cast<size_t>(n), sizeof text - 1)));
    sink.flush();
}

// Counts above INT32_MAX, such as 3,000,000,000, are stored as INT32_MAX instead of wrapping.
int32_t clampCount(uint64_t n) { return static_cast<int32_t>(std::min<uint64_t>(n, INT32_MAX)); }

long asLong(uint64_t n) { return static_cast<long>(std::min<uint64_t>(n, LONG_MAX)); }

}  // namespace

void writePclXlStatistics(PclXlOutputSink& sink, const std::string& inputName, uint64_t bytesRead,
                          const PclXlCounts& counts, PclXlJobSummary& summary)
{
    const PclXlSymbolTable& symbols = PclXlSymbolTable::instance();
    const auto& classes = pclXlByteClasses();
    line(sink, "fileSize, %-25s, %06ld\n", inputName.c_str(), asLong(bytesRead));
    for (int b = 0; b < 256; ++b) {
        if (classes[b] != PclXlByteClass::Operator) continue;
        long n = asLong(counts.bytes[b]);
        // A byte classed as an operator but without a symbol row gets an error line in the output,
        // yet is not counted as an error.
        if (const PclXlSymbol* row = symbols.find(b, kPclXlTypeOperator, kPclXlTagOperator))
            line(sink, "opStat, %-25s, %-6ld\n", row->name, n);
        else
            line(sink, "Error... No Operator Symbol.  Tag Value = %02x (hex).  Count=%ld\n", b, n);
    }
    summary.beginSessionCount = clampCount(counts.bytes[kBeginSession]);
    summary.beginPageCount = clampCount(counts.bytes[kBeginPage]);
    for (int id = 0; id < 256; ++id)
        if (const PclXlSymbol* row = symbols.find(id, kPclXlTypeAttribute, kPclXlTagAttribute))
            line(sink, "attrStat, %-25s, %-6ld\n", row->name, asLong(counts.attributes[id]));
    // These flags are only set here, never cleared, so a value already in the summary survives.
    if (counts.attributes[kRgbColor]) summary.color = 1;
    if (counts.attributes[kCustomMediaSize]) summary.customSize = 1;
    for (int b = 0; b < 256; ++b) {
        if (classes[b] != PclXlByteClass::DataType) continue;
        long n = asLong(counts.bytes[b]);
        uint8_t code = pclXlDataTag(static_cast<uint8_t>(b)).code;
        if (const PclXlSymbol* row = symbols.find(code, kPclXlTypeDataType, kPclXlTagDataType))
            line(sink, "dataStat, %-25s, %ld\n", row->name, n);
        else
            line(sink, "Error... No Data Symbol.  Tag Value = %02x (hex).  Count=%ld\n", b, n);
    }
}
