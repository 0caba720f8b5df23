/*
 * Tests Config and the ToolKit helpers against files written into a TestHome folder. Config reads
 * https_server and version from JSON and derives from them a development flag and a window title.
 * The JSON loaders must return empty objects or arrays for the wrong shape, too-deep or too-large
 * input, or a missing file. randomString must draw only from its alphabet and give empty results
 * for a zero length or an empty alphabet.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include "Config.h"
#include "TestHome.h"
#include "ToolKit.h"
#include "toolkit.h"

namespace {

Config configWith(const TestHome& home, const std::string& text)
{
    // Each call overwrites the same config.json before building a Config from its path.
    const auto path = home / "config.json";
    TestHome::writeFile(path, text);
    return Config(QString::fromStdString(path.string()));
}

TEST(Config, ServerVersionAndDevelopmentFlag)
{
    TestHome home;
    struct Case {
        const char* server;
        bool dev;
    };
    // is_dev is true when the server text holds lowercase "dev" anywhere, even inside a longer
    // word. The match is case-sensitive, so "Dev" and "DEV" do not count.
    const Case cases[] = {
        {"https://api.dev.example.com", true},
        {"https://apidevelop.example.com", true},  // inside a longer word
        {"https://api.Dev.example.com", false},    // case-sensitive
        {"https://API.DEV.example.com", false},
        {"https://api.example.com", false},
    };
    for (const Case& c : cases) {
        Config config = configWith(home, std::string(R"({"https_server":")") + c.server + R"(","version":"2.3.4"})");
        EXPECT_TRUE(config.loaded());
        EXPECT_EQ(config.get_url(), QString::fromLatin1(c.server));
        EXPECT_EQ(config.get_version(), QStringLiteral("2.3.4"));
        EXPECT_EQ(config.is_dev(), c.dev) << c.server;
        // The title gains " - dev" only when is_dev is true.
        EXPECT_EQ(config.window_title(), QStringLiteral("Veruzezadirudor 2.3.4") + (c.dev ? " - dev" : ""));
    }
}

TEST(Config, AnEmptyOrBrokenFileCountsAsMissing)
{
    TestHome home;
    // An empty object, empty text, an array and truncated JSON all leave loaded() false.
    for (const char* text : {"{}", "", "[1,2]", "{\"https_server\":"}) {
        EXPECT_FALSE(configWith(home, text).loaded()) << text;
    }
    EXPECT_TRUE(Config::default_path().endsWith(QStringLiteral("/config/config.json")));
}

TEST(ToolKit, LoadersGiveEmptyResultsForTheWrongShape)
{
    EXPECT_TRUE(ToolKit::load_json_buff_utf8(QStringLiteral("[1,2]")).isEmpty());
    EXPECT_TRUE(ToolKit::load_json_buff_array_utf8(QStringLiteral("{}")).isEmpty());
    EXPECT_TRUE(ToolKit::load_json_buff_utf8(QString()).isEmpty());
    EXPECT_TRUE(ToolKit::load_json_buff_array_utf8(QString()).isEmpty());
    // 300 nested brackets go past the depth limit and give an empty object without throwing.
    EXPECT_TRUE(ToolKit::load_json_buff_utf8(QString(300, '[')).isEmpty());  // too deep, no throw
    QByteArray wide = R"({"code":201,"data":[)";
    while (wide.size() < (1000 << 10)) wide += "[],";
    EXPECT_TRUE(ToolKit::load_json_buff(wide + "[]]}").isEmpty());  // past the parse budget
    EXPECT_TRUE(ToolKit::load_json_file(QStringLiteral("/nonexistent/x.json")).isEmpty());

    const QJsonObject obj = ToolKit::load_json_buff_utf8(QStringLiteral(R"({"name":"张三","n":42,"a":[1,{"b":true}]})"));
    EXPECT_EQ(obj.value("name").toString(), QStringLiteral("张三"));
    EXPECT_EQ(obj.value("n").toInt(), 42);
    EXPECT_TRUE(obj.value("a").toArray().at(1).toObject().value("b").toBool());
    // Latin-1 reading turns other characters into "?".
    EXPECT_EQ(ToolKit::load_json_buff(QStringLiteral(R"({"name":"张"})")).value("name").toString(), QStringLiteral("?"));
}

TEST(ToolKit, JsonToStringIsCompactAndKeepsChinese)
{
    EXPECT_EQ(ToolKit::json_to_string(QJsonObject()), QStringLiteral("{}"));
    // Keys come out sorted, with no spaces, and the Chinese text stays unescaped.
    EXPECT_EQ(ToolKit::json_to_string(QJsonObject{{"name", "张三"}, {"n", 1}}), QStringLiteral(R"({"n":1,"name":"张三"})"));
}

TEST(ToolKit, GbkToUtf8ReadsEitherEncoding)
{
    EXPECT_EQ(ToolKit::GbkToUtf8("plain"), QStringLiteral("plain"));
    // GBK bytes are decoded, valid UTF-8 passes through unchanged, and a null pointer gives a null
    // QString.
    EXPECT_EQ(ToolKit::GbkToUtf8("\xD5\xC5\xC8\xFD"), QStringLiteral("张三"));  // GBK
    EXPECT_EQ(ToolKit::GbkToUtf8("张三"), QStringLiteral("张三"));
    EXPECT_EQ(ToolKit::GbkToUtf8(nullptr), QString());
}

TEST(RandomCode, SixteenCharactersOfTheAlphabetAndNeverRepeated)
{
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string code = randomString(16, alphabet);
        ASSERT_EQ(code.size(), 16u);
        EXPECT_EQ(code.find_first_not_of(alphabet), std::string::npos);
        seen.insert(QString::fromStdString(code));
    }
    // All 200 codes must differ from one another.
    EXPECT_EQ(seen.size(), 200);  // codes made in the same second differ
    EXPECT_EQ(randomString(0, alphabet), "");
    EXPECT_EQ(randomString(4, ""), "");
}

}  // namespace
