#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "PclXlJobSummary.h"
#include "PclXlOutputSink.h"

// What a walk counted: tokens by their first byte, attributes by identifier.
struct PclXlCounts {
    std::array<uint64_t, 256> bytes{};
    std::array<uint64_t, 256> attributes{};
};

// Writes the statistics lines (file size, operators, attributes, data types),
// calling the sink's flush after each, and fills the summary's counts and flags.
void writePclXlStatistics(PclXlOutputSink& sink, const std::string& inputName, uint64_t bytesRead,
                          const PclXlCounts& counts, PclXlJobSummary& summary);
