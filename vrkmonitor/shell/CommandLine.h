#pragma once
#include <string>

// The program path and the parameter text of a command line of the form
// "\"<program>\" <parameters>".
struct CommandLine {
    std::string programPath;
    std::string params;
};

// Pure. When the line is longer than one character and a double quote follows its first
// character, the path is everything up to that quote, trimmed, without its first and last
// characters, and the parameters are the rest, trimmed. Otherwise the whole trimmed line is
// the path and there are no parameters.
CommandLine splitCommandLine(const std::string& line);

// The command line of this process in that form: argv[0] quoted, then the arguments
// joined by blanks.
std::string joinCommandLine(int argc, const char* const* argv);

enum class AppMode { Normal, Setting, Upgrade, Uninstall, CloudPrint };

// Compares the parameter text whole and case-sensitively; anything else is Normal.
AppMode chooseMode(const std::string& params);

// The name of the lock that keeps one instance of the mode.
const char* modeLockName(AppMode mode);
// The word on the command line that chooses the mode; "" for normal mode.
const char* modeWord(AppMode mode);

// What the arguments ask before anything starts: "--help" asks for the usage; any other
// argument that begins with "--" is not one of ours (named in unknown). The rest, Qt's own
// "-platform NAME" and "-display NAME" aside, must be one mode word or nothing: a word that is not
// a mode, or one too many, would otherwise start the print monitor unasked (named in unknown).
enum class ArgumentCheck { Run, Help, Unknown, NotAMode, TooManyWords };
ArgumentCheck checkArguments(int argc, const char* const* argv, std::string& unknown);

// The arguments that choose the mode: Qt's own "-platform NAME" and "-display NAME" left out.
std::string modeParameters(int argc, const char* const* argv);

// The usage text, with the mode words.
extern const char* const kVrkMonitorUsage;
