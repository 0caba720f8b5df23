/*
 * Checks CLoginStore, which keeps the login as JSON text in the login_data row of status_data.db
 * in a folder, reads it back through load and judges it with isValid. putRow writes a raw row
 * straight through CSQLiteWarpper, so tests can hand load broken or partial text. Each test works
 * in its own config folder below a temporary home.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CSQLiteWarpper.h"
#include "TestHome.h"
#include "core/CLoginStore.h"
#include "core/CStatusData.h"

namespace fs = std::filesystem;

class LoginStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = (home / "config").string();
        fs::create_directories(dir);
    }
    void putRow(const std::string& text)
    {
        CSQLiteWarpper db;
        ASSERT_TRUE(db.open(dir + "/status_data.db", CSQLiteWarpper::kReadWrite));
        db.setValue("login_data", text);
    }

    TestHome home;
    std::string dir;
};

TEST_F(LoginStoreTest, LoginSavedByOneStoreIsReadByAnother)
{
    // Two separate stores on one folder: what one saves, including a non-ASCII name, the other
    // loads.
    CLoginStore(dir).save("abc-def", 1700000000, "1234", u"张三 Zhang");
    std::string token, userId;
    int64_t time = 0;
    std::u16string name;
    ASSERT_TRUE(CLoginStore(dir).load(token, time, userId, name));
    EXPECT_EQ(token, "abc-def");
    EXPECT_EQ(time, 1700000000);
    EXPECT_EQ(userId, "1234");
    EXPECT_EQ(name, u"张三 Zhang");
}

TEST_F(LoginStoreTest, DefaultStoreUsesTheStatusStoreFolder)
{
    // A store built without a folder writes where CStatusData was initialised, here the same
    // folder.
    ASSERT_TRUE(CStatusData::instance()->init(dir));
    CLoginStore().save("a-b", 5, "9", u"n");
    std::string token;
    int64_t time = 0;
    std::string userId;
    std::u16string name;
    ASSERT_TRUE(CLoginStore(dir).load(token, time, userId, name));
    EXPECT_EQ(token, "a-b");
}

TEST_F(LoginStoreTest, MissingOrBrokenRowLoadsNothing)
{
    const std::string deep = std::string(3000, '[');
    // The first case has no row at all; every failing load leaves the output arguments as they
    // were.
    for (const std::string& text : {std::string(), std::string("not json"), std::string("[1]"),
                                    std::string(R"({"other": 1})"), deep}) {
        if (!text.empty()) putRow(text);
        std::string token = "kept";
        int64_t time = 77;
        std::string userId = "u";
        std::u16string name = u"n";
        EXPECT_FALSE(CLoginStore(dir).load(token, time, userId, name)) << text.substr(0, 20);
        EXPECT_EQ(token, "kept");
        EXPECT_EQ(time, 77);
    }
}

TEST_F(LoginStoreTest, PartialRowsGbkNamesAndOtherMembers)
{
    // user_name in GBK ("张三") from an older writer; login_time missing; an unknown member.
    putRow("{\"login_token\": \"x-y\", \"user_name\": \"\xD5\xC5\xC8\xFD\", \"keep\": 5}");
    // Members missing from the row come back as 0 and empty text, replacing what the caller held.
    std::string token, userId = "old";
    int64_t time = 9;
    std::u16string name;
    CLoginStore store(dir);
    ASSERT_TRUE(store.load(token, time, userId, name));
    EXPECT_EQ(token, "x-y");
    EXPECT_EQ(time, 0);
    EXPECT_EQ(userId, "");
    EXPECT_EQ(name, u"张三");

    // clear rewrites the row but keeps members it does not know and writes login_time as 0.
    store.clear();
    CSQLiteWarpper db;
    db.open(dir + "/status_data.db", 0);
    std::string row = db.getValue("login_data");
    EXPECT_NE(row.find("\"keep\" : 5"), std::string::npos) << row;
    EXPECT_NE(row.find("\"login_time\" : 0"), std::string::npos) << row;
}

TEST_F(LoginStoreTest, ValidityNeedsADashAndLessThanSevenDays)
{
    const int64_t t = 1700000000;
    // Seven days are 604800 seconds: 604799 after the login is valid, 604800 is not, and a clock
    // earlier than the login time still counts. A token without a dash is invalid.
    struct Case {
        const char* token;
        int64_t now;
        bool valid;
    } cases[] = {
        {"a-b", t + 604799, true}, {"a-b", t + 604800, false}, {"a-b", t, true}, {"ab", t, false}, {"", t, false},
        {"a-b", t - 10, true},
    };
    for (const Case& c : cases) EXPECT_EQ(CLoginStore::isValid(c.token, t, c.now), c.valid) << c.token << " " << c.now;
    // The seven days are added in 64 bits.
    EXPECT_TRUE(CLoginStore::isValid("a-b", INT32_MAX, int64_t{INT32_MAX} + 604799));
}

TEST_F(LoginStoreTest, TimeIsStoredAsSigned32Bits)
{
    // 2^32 + 5 keeps only its low 32 bits and reads back as 5.
    CLoginStore(dir).save("a-b", (int64_t{1} << 32) + 5, "1", u"");
    std::string token, userId;
    int64_t time = 0;
    std::u16string name;
    ASSERT_TRUE(CLoginStore(dir).load(token, time, userId, name));
    EXPECT_EQ(time, 5);
}
