#pragma once
// The command line of qvr-print.
#include <string>
#include <vector>

#include "platform/spool/PrintQueue.h"

struct PrintOptions {
    std::string input;
    int copies = 1;
    bool copiesGiven = false;  // -n was on the command line
    int duplex = platform::spool::kDuplexSimplex;
    int paperSize = platform::spool::kPaperA4;
    bool color = false;
    bool collate = true;
    std::string documentName;  // empty: the input file's name
    int waitSeconds = 120;     // how long the print monitor gets to take the job
    bool help = false;

    // Parses the arguments after the program name; false with a message on a bad command line.
    bool parse(const std::vector<std::string>& args, std::string& error);
    static std::string usage();
};
