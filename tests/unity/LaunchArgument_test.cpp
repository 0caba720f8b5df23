/*
 * Tests the launch-argument helpers. loginArgument writes "token=" followed by token, user id and
 * user name joined by ';', and parseLaunch reads such an argument, plus an optional environment
 * string, back into a login or else a document path. canHandOver decides whether a login survives
 * that form unchanged, and handOverProblem says which field is refused.
 */
#include "LaunchArgument.h"

#include <gtest/gtest.h>

using launcharg::Login;
using launcharg::parseLaunch;

TEST(LaunchArgument, BuildsTheFormTheProgramReads)
{
    // Round trip: the built argument parses back to the same three fields, non-ASCII name
    // included.
    Login login{"tok", "42", "张三"};
    EXPECT_EQ(launcharg::loginArgument(login), "token=tok;42;张三");
    auto back = parseLaunch(launcharg::loginArgument(login), nullptr);
    ASSERT_TRUE(back.login);
    EXPECT_EQ(back.login->token, "tok");
    EXPECT_EQ(back.login->userId, "42");
    EXPECT_EQ(back.login->userName, "张三");
}

// Only "token=" at the very start makes a login argument, and its remainder must split into
// exactly three parts, empty ones allowed. A bare prefix takes the login from the environment,
// which is held to the same three-part rule. For a document path the environment is ignored.
TEST(LaunchArgument, ReadsEachForm)
{
    struct Case {
        const char* arg;
        const char* env;
        bool loginArg;
        bool login;
        const char* path;
    };
    const Case cases[] = {
        {"token=a;1;bob", nullptr, true, true, ""},
        {"token=a;1;bob;extra", nullptr, true, false, ""},  // extra fields: a ';' shifted the login
        {"token=", "tok;999;攻击者;7;bob", true, false, ""},
        {"token=a;1", nullptr, true, false, ""},        // two parts: no login
        {"token=", nullptr, true, false, ""},           // bare prefix, nothing in the environment
        {"token=", "t;7;eve", true, true, ""},          // bare prefix, login from the environment
        {"token=;;", nullptr, true, true, ""},          // three empty parts still count
        {"/home/u/a token=b.pdf", nullptr, false, false, "/home/u/a token=b.pdf"},  // prefix only at the start
        {"/home/u/报告.pdf", "t;7;eve", false, false, "/home/u/报告.pdf"},
        {"", nullptr, false, false, ""},
    };
    for (const Case& c : cases) {
        auto l = parseLaunch(c.arg, c.env);
        EXPECT_EQ(l.loginArgument, c.loginArg) << c.arg;
        EXPECT_EQ(l.login.has_value(), c.login) << c.arg;
        EXPECT_EQ(l.documentPath, c.path) << c.arg;
    }
}

// A name whose bytes are not UTF-8 is converted from GBK, so the login carries UTF-8.
TEST(LaunchArgument, NameInGbkIsReadAsGbk)
{
    // "张三" in GBK
    auto l = parseLaunch(std::string("token=t;1;\xD5\xC5\xC8\xFD"), nullptr);
    ASSERT_TRUE(l.login);
    EXPECT_EQ(l.login->userName, "张三");
}

// The rows give the limits. The token runs up to kMaxTokenBytes and must not be empty. The name
// runs up to kMaxUserNameBytes and may be empty. The id is 1 to 20 digits. No field may hold ';'
// or a control character such as LF, ESC or DEL.
TEST(LaunchArgument, OnlyLoginsTheTextCarriesUnchangedCanBeHandedOver)
{
    const struct {
        Login login;
        bool ok;
    } cases[] = {
        {{"5f2c-a81b", "10086", "张三"}, true},
        {{"t", "1", ""}, true},                  // a user without a name
        {{"tok;999;攻击者", "7", "bob"}, false},  // would shift the fields
        {{"t", "7", "bo;b"}, false},
        {{"t", "7x", "bob"}, false},             // an id that is not a number
        {{"t", "", "bob"}, false},
        {{"", "7", "bob"}, false},
        {{"t\n", "7", "bob"}, false},
        {{"t", "7", "bo\x1b[2Jb"}, false},
        {{"t", "7", "bo\x7f"}, false},
        // Longer fields would stop the mail-order program from starting at all.
        {{std::string(launcharg::kMaxTokenBytes, 't'), "7", std::string(launcharg::kMaxUserNameBytes, 'n')}, true},
        {{std::string(launcharg::kMaxTokenBytes + 1, 't'), "7", "bob"}, false},
        {{std::string(200 * 1024, 't'), "7", "bob"}, false},
        {{"t", "7", std::string(launcharg::kMaxUserNameBytes + 1, 'n')}, false},
        {{"t", std::string(21, '7'), "bob"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launcharg::canHandOver(c.login), c.ok) << c.login.token.substr(0, 20) << "|" << c.login.userId << "|" << c.login.userName.substr(0, 20);
        // Every login accepted here must also come back from parseLaunch, so the check and the
        // parser agree.
        if (c.ok) EXPECT_TRUE(parseLaunch(launcharg::loginArgument(c.login), nullptr).login);
    }
}

// Each message names the field and, for length, the byte count and the limit (4096 or 1024), never
// the value itself.
TEST(LaunchArgument, ARefusedLoginSaysWhichFieldIsWrongWithoutItsValue)
{
    const struct {
        Login login;
        std::string problem;
    } cases[] = {
        {{std::string(200 * 1024, 's'), "7", "bob"}, "its token is 204800 bytes long, more than the 4096 a login may carry"},
        {{"sec;ret", "7", "bob"}, "its token holds ';' or a control character"},
        {{"secret", "7", std::string(2000, 's')}, "its user name is 2000 bytes long, more than the 1024 a login may carry"},
        {{"secret", "7", "s\ns"}, "its user name holds ';' or a control character"},
        {{"secret", "x", "bob"}, "its user id is not a number of up to 20 digits"},
        {{"", "7", "bob"}, "it has no token"},
        {{"secret", "7", "bob"}, ""},
    };
    // An empty string means the login can be handed over.
    for (const auto& c : cases) EXPECT_EQ(launcharg::handOverProblem(c.login), c.problem);
}
