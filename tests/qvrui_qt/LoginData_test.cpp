// The stored login as both programs see it: qvrui_qt's LoginData and VrkMonitor's CLoginStore
// share row login_data of status_data.db in the data folder.
#include "LoginData.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "CSQLiteWarpper.h"
#include "Config.h"
#include "QtTestSupport.h"
#include "QvrUILogin.h"
#include "TestHome.h"
#include "core/CLoginStore.h"
#include "platform/JsonFields.h"

namespace {

class SharedLogin : public ::testing::Test {
protected:
    // testApp() runs before each case. The home member is already constructed by then, so folder()
    // and both stores resolve inside the test's own folder.
    void SetUp() override { testApp(); }

    std::string folder() const { return LoginRow::defaultFolder(); }
    // Reads the row's raw JSON text directly, bypassing both LoginData and CLoginStore.
    std::string rawRow() const
    {
        CSQLiteWarpper db;
        db.open(LoginRow::databasePath(folder()), 0);
        return db.getValue(LoginRow::kKey);
    }
    // Writes any text into the row, even text that is not JSON, so the odd-row cases can be set
    // up.
    void writeRawRow(const std::string& value) const
    {
        CSQLiteWarpper db;
        db.open(LoginRow::databasePath(folder()), CSQLiteWarpper::kReadWrite);
        db.setValue(LoginRow::kKey, value);
    }
    static qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

    TestHome home;
    // A Config built from a path that does not exist, handed to QvrUILogin.
    const Config offline{QStringLiteral("/nonexistent")};
};

TEST_F(SharedLogin, EachProgramReadsWhatTheOtherWrote)
{
    // One program writes and the other reads, then the roles swap. A name with an apostrophe and
    // Chinese text must survive the conversion between QString and u16string.
    ASSERT_TRUE(LoginData().set("tok-1", 1700000000, "42", QStringLiteral("张三's")));
    std::string token, userId;
    int64_t time = 0;
    std::u16string name;
    ASSERT_TRUE(CLoginStore(folder()).load(token, time, userId, name));
    EXPECT_EQ(token, "tok-1");
    EXPECT_EQ(time, 1700000000);
    EXPECT_EQ(userId, "42");
    EXPECT_EQ(name, u"张三's");

    CLoginStore(folder()).save("tok-2", 1700000100, "7", u"李四");
    QString qtoken, quser, qname;
    int qtime = 0;
    ASSERT_TRUE(LoginData().get(qtoken, qtime, quser, qname));
    EXPECT_EQ(qtoken, QStringLiteral("tok-2"));
    EXPECT_EQ(qtime, 1700000100);
    EXPECT_EQ(quser, QStringLiteral("7"));
    EXPECT_EQ(qname, QStringLiteral("李四"));
}

TEST_F(SharedLogin, OtherMembersOfTheRowSurviveAWrite)
{
    writeRawRow(R"({"login_token":"old","keep_me":{"x":1}})");
    // data is built before CLoginStore rewrites the row. Its set must still keep the unknown
    // member keep_me, and its token wins because it is the last write.
    LoginData data;  // read before another writer changes the row
    CLoginStore(folder()).save("tok-3", 5, "9", u"王五");
    ASSERT_TRUE(data.set("tok-4", 6, "10", QStringLiteral("赵六")));
    Json::Value row;
    ASSERT_TRUE(jsonfields::parseObject(rawRow(), row));
    EXPECT_EQ(row["keep_me"]["x"].asInt(), 1);
    EXPECT_EQ(row["login_token"].asString(), "tok-4");
}

TEST_F(SharedLogin, OddRowsReadSafely)
{
    struct Case {
        const char* row;
        bool present;
        const char* token;
        int time;
        const char* userId;
    };
    // An object with any login member counts as present, and wrong member types read as empty or
    // zero. An array, non-JSON text or an object without login members counts as absent and leaves
    // the outputs untouched.
    const Case cases[] = {
        {R"({"login_time":"123","user_id":5})", true, "", 0, ""},  // wrong member types read as empty
        {R"({"user_name":"x"})", true, "", 0, ""},
        {R"([1,2])", false, "", 0, ""},
        {"not json", false, "", 0, ""},
        {R"({"other":1})", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        writeRawRow(c.row);
        QString token = "untouched", user, name;
        int time = -1;
        EXPECT_EQ(LoginData().get(token, time, user, name), c.present) << c.row;
        if (!c.present) {
            EXPECT_EQ(token, QStringLiteral("untouched"));
            continue;
        }
        EXPECT_EQ(token, QString::fromLatin1(c.token)) << c.row;
        EXPECT_EQ(time, c.time) << c.row;
        EXPECT_EQ(user, QString::fromLatin1(c.userId)) << c.row;
    }
    // After clear(), get still succeeds but returns empty strings and a time of 0.
    ASSERT_TRUE(LoginData().clear());
    QString token = "x", user = "x", name = "x";
    int time = -1;
    ASSERT_TRUE(LoginData().get(token, time, user, name));
    EXPECT_TRUE(token.isEmpty() && user.isEmpty() && name.isEmpty());
    EXPECT_EQ(time, 0);
}

TEST_F(SharedLogin, ReuseWithinSevenDaysRenewsTheTime)
{
    struct Case {
        const char* token;
        qint64 age;  // seconds before now; negative: in the future
        bool reused;
    };
    // The limit is 604800 s, which is 7 × 86400. An age of 604740 s is reused and exactly 604800
    // is not. A token without '-' or an empty token is never reused, and a future time is
    // accepted.
    const Case cases[] = {
        {"a-b", 604800 - 60, true},
        {"a-b", 604800, false},  // exactly seven days: too old
        {"ab", 10, false},       // a token without "-" is never reused
        {"a-b", -3600, true},    // a time later than now counts
        {"", 10, false},
    };
    for (const Case& c : cases) {
        CLoginStore(folder()).save(c.token, now() - c.age, "7", u"李四");
        QvrUILogin login(offline);
        EXPECT_EQ(login.reuse_stored_login(), c.reused) << c.token << " " << c.age;
        if (!c.reused) continue;
        EXPECT_EQ(login.token, QString::fromLatin1(c.token));
        EXPECT_EQ(login.user_name, QStringLiteral("李四"));
        std::string token, userId;
        int64_t time = 0;
        std::u16string name;
        CLoginStore(folder()).load(token, time, userId, name);
        // A reuse must rewrite the stored time to now, within five seconds.
        EXPECT_NEAR(static_cast<double>(time), static_cast<double>(now()), 5.0);
    }
    // A login kept by VrkMonitor is reused by the library; after reset() it is gone for both.
    CLoginStore(folder()).save("x-y", now(), "7", u"李四");
    QvrUILogin login(offline);
    // After reset, neither program sees a usable login. CLoginStore's load still succeeds but
    // returns an empty token.
    login.reset();
    EXPECT_FALSE(QvrUILogin(offline).reuse_stored_login());
    std::string token = "?", userId;
    int64_t time = -1;
    std::u16string name;
    ASSERT_TRUE(CLoginStore(folder()).load(token, time, userId, name));
    EXPECT_EQ(token, "");
}

}  // namespace
