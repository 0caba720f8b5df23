/*
 * Checks the helpers that turn a command line into a program path and mode parameters, and then
 * into an application mode and its lock name. splitCommandLine separates a quoted program path
 * from trimmed parameters, and joinCommandLine builds a line that splits back to the same parts.
 * chooseMode feeds modeLockName, so both are checked from the same parameter string.
 * checkArguments sorts raw argv into run, help or one of three refusals, reporting the offending
 * text through an out-parameter.
 */
#include "shell/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CommandLine, Split)
{
    // Each row gives an input line and the path and parameters expected from splitting it; an
    // unclosed or missing quote leaves the whole line as the path.
    struct Case {
        const char* line;
        const char* path;
        const char* params;
    } cases[] = {
        {"\"/opt/vrk/VrkMonitor\" setting", "/opt/vrk/VrkMonitor", "setting"},
        {"\"/opt/vrk/VrkMonitor\"", "/opt/vrk/VrkMonitor", ""},
        {"\"/opt/a b/VrkMonitor\" \t upgrade \r\n", "/opt/a b/VrkMonitor", "upgrade"},
        // No quote after the first character: everything is the program path.
        {"/opt/vrk/VrkMonitor setting", "/opt/vrk/VrkMonitor setting", ""},
        {"\"/opt/vrk/VrkMonitor setting", "\"/opt/vrk/VrkMonitor setting", ""},
        {"\"", "\"", ""},
        {"", "", ""},
    };
    // Streaming the line into each expectation names the failing row.
    for (const Case& c : cases) {
        CommandLine cl = splitCommandLine(c.line);
        EXPECT_EQ(cl.programPath, c.path) << c.line;
        EXPECT_EQ(cl.params, c.params) << c.line;
    }
}

TEST(CommandLine, JoinQuotesTheProgramAndSplitsBack)
{
    const char* argv[] = {"/opt/a b/VrkMonitor", "setting"};
    // The path holds a space, so it comes back quoted, which lets the split recover it whole.
    std::string line = joinCommandLine(2, argv);
    EXPECT_EQ(line, "\"/opt/a b/VrkMonitor\" setting");
    CommandLine cl = splitCommandLine(line);
    EXPECT_EQ(cl.programPath, "/opt/a b/VrkMonitor");
    EXPECT_EQ(cl.params, "setting");
}

TEST(CommandLine, ModeTable)
{
    struct Case {
        const char* params;
        AppMode mode;
        const char* lock;
    } cases[] = {
        {"setting", AppMode::Setting, "VrkMonitor_Setting"},
        {"upgrade", AppMode::Upgrade, "VrkMonitor_upgrade"},
        {"uninstall", AppMode::Uninstall, "VrkMonitor_uninstall"},
        {"cloudprint", AppMode::CloudPrint, "VrkMonitor_cloudprint"},
        {"", AppMode::Normal, "VrkMonitor"},
        {"Setting", AppMode::Normal, "VrkMonitor"},
        {"setting x", AppMode::Normal, "VrkMonitor"},
        {"anything", AppMode::Normal, "VrkMonitor"},
    };
    // Matching is exact and case-sensitive over the whole string, so "Setting" or an extra word
    // falls back to Normal.
    for (const Case& c : cases) {
        EXPECT_EQ(chooseMode(c.params), c.mode) << c.params;
        // The lock name comes from the chosen mode, so every unrecognised parameter shares the
        // plain "VrkMonitor" lock.
        EXPECT_STREQ(modeLockName(chooseMode(c.params)), c.lock) << c.params;
    }
    // Trailing blanks are trimmed by the split, so "setting " selects the setting mode.
    EXPECT_EQ(chooseMode(splitCommandLine("\"/p/VrkMonitor\" setting ").params), AppMode::Setting);
}

// "--help" answers wherever it stands; another "--" word is refused; what is left must be one
// mode word or nothing (Qt's own "-platform NAME" aside), else nothing starts.
TEST(CommandLine, ArgumentCheck)
{
    struct Case {
        std::vector<const char*> args;
        ArgumentCheck check;
        std::string unknown;
    } cases[] = {
        {{}, ArgumentCheck::Run, ""},
        {{"cloudprint"}, ArgumentCheck::Run, ""},
        {{"setting "}, ArgumentCheck::Run, ""},
        {{"-platform", "offscreen"}, ArgumentCheck::Run, ""},
        {{"-platform", "offscreen", "setting"}, ArgumentCheck::Run, ""},
        {{"--help"}, ArgumentCheck::Help, ""},
        {{"setting", "--help"}, ArgumentCheck::Help, ""},
        {{"bogus", "--help"}, ArgumentCheck::Help, ""},
        {{"--bogus", "--help"}, ArgumentCheck::Unknown, "--bogus"},
        {{"upgrade", "--"}, ArgumentCheck::Unknown, "--"},
        {{"bogus"}, ArgumentCheck::NotAMode, "bogus"},
        {{"Setting"}, ArgumentCheck::NotAMode, "Setting"},
        {{"setting", "extra"}, ArgumentCheck::TooManyWords, "setting extra"},
        {{"anything", "-x"}, ArgumentCheck::TooManyWords, "anything -x"},
        {{"-platform"}, ArgumentCheck::NotAMode, "-platform"},
    };
    for (const Case& c : cases) {
        // A program name goes first, as in a real argv, so each row lists only the arguments.
        std::vector<const char*> argv{"VrkMonitor"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string unknown;
        // On a refusal, unknown receives the offending text; for two words it is both joined by a
        // space, as in "setting extra".
        EXPECT_EQ(checkArguments(static_cast<int>(argv.size()), argv.data(), unknown), c.check) << c.unknown;
        EXPECT_EQ(unknown, c.unknown);
    }
    // The Qt option "-display" and its value ":9" are skipped, leaving "upgrade" as the
    // parameters.
    const char* qtFirst[] = {"VrkMonitor", "-display", ":9", "upgrade"};
    EXPECT_EQ(modeParameters(4, qtFirst), "upgrade");
    // The usage text must name every mode word.
    for (const char* word : {"setting", "upgrade", "uninstall", "cloudprint"})
        EXPECT_NE(std::string(kVrkMonitorUsage).find(word), std::string::npos) << word;
}
