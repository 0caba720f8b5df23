#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the measurement of one job file gives. Owns all its text, so it stays
// valid however long the caller keeps it.
struct PclXlJobSummary {
    // The first PJL line holding "PJL XJAFILENAME": the bytes after the at sign,
    // line feed included; empty when the header has no such line.
    std::optional<std::string> documentLine;
    int32_t beginSessionCount = 0;  // BeginSession operators (one per copy)
    int32_t beginPageCount = 0;     // BeginPage operators over all copies
    uint8_t color = 0;              // 1: an RGBColor attribute or the eRGB colour space occurs
    uint8_t customSize = 0;         // 1: a CustomMediaSize attribute occurs (the job counts as A3)
    // 1: a MediaSize attribute selects eA3Paper. Ghostscript names A3 this way rather than
    // with a custom size, so a job is A3 when either flag is set.
    uint8_t a3Paper = 0;
    // Every PJL line of the file in file order, each the bytes after the at sign,
    // line feed included (for example the line that sets QTY or COPIES).
    std::vector<std::string> pjlLines;

    bool operator==(const PclXlJobSummary&) const = default;
};
