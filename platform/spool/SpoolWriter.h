#pragma once
// The process that added a ticket to the spool folder.

namespace platform::spool {

// Its start time tells it from a later process that got the same id.
struct SpoolWriter {
    int pid = 0;
    unsigned long long startTime = 0;

    // This process.
    static SpoolWriter self();
    // Whether that process still runs (a zombie does not).
    bool alive() const;
};

}  // namespace platform::spool
