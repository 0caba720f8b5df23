#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PclXlByteClass.h"
#include "PclXlJobSummary.h"
#include "PclXlOutputSink.h"
#include "PclXlReader.h"
#include "PclXlStatistics.h"
#include "PclXlSymbolTable.h"

// The state of one walk over one PCL XL stream: the reader, the value buffer,
// the counters, the colour and A3 flags and the kept PJL lines. Made for one walk.
class PclXlContext {
public:
    // PJL text kept per walk at most; lines beyond it are walked but not kept,
    // so a hostile file cannot make the walk hold more than this.
    static constexpr size_t kKeptPjlBytes = 1024 * 1024;

    PclXlContext(PclXlOutputSink& sink, PclXlSource& source, size_t bufferSize);

    // Decodes tokens until the input ends, a syntax stop, or the first counted error.
    void walk();
    // After a walk without a counted error: the statistics and the summary.
    void finish(const std::string& inputName, PclXlJobSummary& summary);

private:
    struct Lookups;  // which symbols exist, looked up once in the sorted table

    void decodeAttribute(uint8_t tag);
    bool readElementCount(uint64_t& count);
    void enumerate(uint8_t id, const PclXlDataTag& kind, uint64_t elements);
    void skipEmbedded(uint8_t tag);
    void readPjlLine();
    bool takeByte(uint8_t& byte);
    void stopAtEnd();
    void fail(uint16_t code);
    void syntaxStop(uint16_t code, uint8_t byte);

    PclXlOutputSink& m_sink;
    PclXlReader m_in;
    const PclXlSymbolTable& m_symbols;
    const std::array<PclXlByteClass, 256>& m_classes;
    const Lookups& m_known;
    std::vector<uint8_t> m_values;  // grows to the size a data type needs, never shrinks
    PclXlCounts m_counts;
    bool m_walking = true;
    bool m_rgb = false;
    bool m_a3 = false;
    std::vector<std::string> m_pjlLines;
    size_t m_keptPjlBytes = 0;
};
