/*
 * Turns qvr-print's arguments into PrintOptions in one pass and supplies the usage text. Flags set
 * or clear fields, so the last of --color and --mono (or --collate and --no-collate) wins. Options
 * with a value take the next argument. Numbers are checked by parseInt against a range, and named
 * choices are mapped by parseChoice onto the spool constants. The first bad argument stops parsing
 * with a message.
 */
#include "PrintOptions.h"

#include <charconv>

namespace spool = platform::spool;

namespace {

// The whole text must be a decimal number inside low..high. from_chars stops at the first
// non-digit and rejects a leading '+' or space, so "12x", "+5", " 5" and "" fail, as does a value
// too large for int. out is left untouched on failure.
bool parseInt(const std::string& text, int low, int high, int& out)
{
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
    out = value;
    return true;
}

// Matches exactly and case-sensitively, so each accepted spelling must be listed; out keeps its
// value when nothing matches.
bool parseChoice(const std::string& text, std::initializer_list<std::pair<const char*, int>> choices, int& out)
{
    for (const auto& [name, value] : choices) {
        if (text == name) {
            out = value;
            return true;
        }
    }
    return false;
}

}  // namespace

std::string PrintOptions::usage()
{
    return "Usage: qvr-print [OPTIONS] FILE\n"
           "Prints FILE (a regular PDF, PostScript or PCL XL file) to the virtual printer \"Qivora智能云打印机\".\n"
           "The running VrkMonitor catches the job, lets you log in, choose a printer and pay.\n"
           "\n"
           "Options:\n"
           "  -n, --copies N        copies, 1 to 9999 (default 1; a finished PJL job keeps its own\n"
           "                        count, and -n must then name that count)\n"
           "  -d, --duplex MODE     none, long or short (two-sided, bound on that edge; default none)\n"
           "  -p, --paper SIZE      A4 or A3 (default A4)\n"
           "      --color           print in colour\n"
           "      --mono            print in black and white (default)\n"
           "      --collate         collate copies (default)\n"
           "      --no-collate      do not collate copies\n"
           "  -t, --title NAME      document name shown to the user (default: the file's name)\n"
           "  -w, --wait SECONDS    how long to wait for VrkMonitor to take the job (default 120)\n"
           "  -h, --help            show this text\n"
           "\n"
           "PDF and PostScript are turned into PCL XL with Ghostscript (config key gs_program).\n"
           "The job is written to the file QvrPort in your Documents folder; a printed PDF (or a\n"
           "PDF made of printed PostScript) travels beside it as QvrPort.pdf. Exit status: 0 the\n"
           "job was taken, 1 a bad command line, 2 the file could not be read or converted, 3 no\n"
           "print monitor took the job.\n";
}

bool PrintOptions::parse(const std::vector<std::string>& args, std::string& error)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as this option's value and moves i past it, so the loop does not
        // read it again. Any text is accepted, even one starting with '-', as in "-t -x".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            help = true;
        } else if (arg == "--color" || arg == "--colour") {
            color = true;
        } else if (arg == "--mono") {
            color = false;
        } else if (arg == "--collate") {
            collate = true;
        } else if (arg == "--no-collate") {
            collate = false;
        } else if (arg == "-n" || arg == "--copies") {
            if (!value(v)) return false;
            // copiesGiven lets the writer tell an explicit -n 1 from the default when the input is
            // a finished job with its own count.
            if (!parseInt(v, 1, 9999, copies)) return error = "copies must be a number from 1 to 9999", false;
            copiesGiven = true;
        } else if (arg == "-d" || arg == "--duplex") {
            if (!value(v)) return false;
            if (!parseChoice(v, {{"none", spool::kDuplexSimplex}, {"long", spool::kDuplexVertical},
                                 {"short", spool::kDuplexHorizontal}},
                             duplex))
                return error = "duplex must be none, long or short", false;
        } else if (arg == "-p" || arg == "--paper") {
            if (!value(v)) return false;
            // A4 and A3 are accepted in either case only because both spellings are listed.
            if (!parseChoice(v, {{"A4", spool::kPaperA4}, {"a4", spool::kPaperA4}, {"A3", spool::kPaperA3},
                                 {"a3", spool::kPaperA3}},
                             paperSize))
                return error = "paper must be A4 or A3", false;
        } else if (arg == "-t" || arg == "--title") {
            if (!value(documentName)) return false;
        } else if (arg == "-w" || arg == "--wait") {
            if (!value(v)) return false;
            if (!parseInt(v, 1, 86400, waitSeconds)) return error = "wait must be 1 to 86400 seconds", false;
        } else if (arg == "--") {
            // After "--" exactly one argument must follow, and it is the file even when it starts
            // with '-'. "-- a b" and a bare trailing "--" are refused.
            if (i + 2 != args.size()) return error = "exactly one file to print", false;
            input = args[i + 1];
            break;
        } else if (!arg.empty() && arg[0] == '-') {
            return error = "unknown option " + arg, false;
        } else {
            if (!input.empty()) return error = "exactly one file to print", false;
            input = arg;
        }
    }
    // With -h no file is needed, but arguments after it are still checked.
    if (!help && input.empty()) return error = "no file to print", false;
    return true;
}
