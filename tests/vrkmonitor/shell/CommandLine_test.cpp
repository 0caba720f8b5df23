#include "shell/CommandLine.h"

#include <gtest/gtest.h>

TEST(CommandLine, Split)
{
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
    for (const Case& c : cases) {
        CommandLine cl = splitCommandLine(c.line);
        EXPECT_EQ(cl.programPath, c.path) << c.line;
        EXPECT_EQ(cl.params, c.params) << c.line;
    }
}

TEST(CommandLine, JoinQuotesTheProgramAndSplitsBack)
{
    const char* argv[] = {"/opt/a b/VrkMonitor", "setting"};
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
    for (const Case& c : cases) {
        EXPECT_EQ(chooseMode(c.params), c.mode) << c.params;
        EXPECT_STREQ(modeLockName(chooseMode(c.params)), c.lock) << c.params;
    }
    // Trailing blanks are trimmed by the split, so "setting " selects the setting mode.
    EXPECT_EQ(chooseMode(splitCommandLine("\"/p/VrkMonitor\" setting ").params), AppMode::Setting);
}
