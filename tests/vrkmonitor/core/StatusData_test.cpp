/*
 * Tests the CStatusData singleton, which init loads from status_data.db in a config folder. It
 * takes status_data.json, or its backup, only when the database holds no document yet. The row
 * helper opens a separate connection and parses the JSON stored under a key, so tests check what
 * save, clearLogin and CLoginStore actually wrote, not what the instance holds in memory. The
 * database keeps a status_data document and a login_data document, the second written through
 * CLoginStore. Later tests drive fillSystemIdentity with injected uuid, OS and pause functions,
 * and check that a document init could not read is never saved over.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CSQLiteWarpper.h"
#include "HeldDbLock.h"
#include "TestHome.h"
#include "core/CLoginStore.h"
#include "core/CStatusData.h"
#include "platform/JsonFields.h"
#include "shell/StartupSteps.h"

namespace fs = std::filesystem;

class StatusDataTest : public ::testing::Test {
protected:
    std::string folder()
    {
        // Numbered folders keep each database apart, even within one test.
        fs::path dir = home / ("config" + std::to_string(++m_count));
        fs::create_directories(dir);
        return dir.string();
    }
    // The status row as another connection sees it.
    static Json::Value row(const std::string& dir, const char* key = "status_data")
    {
        CSQLiteWarpper db;
        // A second connection sees only what a save committed to the file.
        db.open(dir + "/status_data.db", 0);
        Json::Value doc;
        jsonfields::parse(db.getValue(key), doc);
        return doc;
    }

    TestHome home;
    CStatusData* status = CStatusData::instance();

private:
    int m_count = 0;
};

TEST_F(StatusDataTest, LegacyFileIsReadOnceAndLivesOnInTheDatabase)
{
    std::string dir = folder();
    TestHome::writeFile(dir + "/status_data.json", R"({"system_uuid": "abc", "system_os_type": "Debian"})");
    // The first init imports the JSON into a new status_data.db.
    ASSERT_TRUE(status->init(dir));
    EXPECT_TRUE(fs::exists(dir + "/status_data.db"));
    EXPECT_EQ(status->getSystemUuid(), "abc");

    TestHome::writeFile(dir + "/status_data.json", R"({"system_uuid": "changed"})");
    // Changing the JSON afterwards has no effect: the database already has a document, so the uuid
    // stays abc.
    ASSERT_TRUE(status->init(dir));
    EXPECT_EQ(status->getSystemUuid(), "abc");
    EXPECT_EQ(status->getSystemOsType(), "Debian");
}

TEST_F(StatusDataTest, BrokenLegacyFileFallsBackToTheBackup)
{
    // One unterminated object and one 5000-deep nesting; both count as broken, the backup is read
    // instead, and the backup file is then removed.
    for (const std::string& broken : {std::string("{"), std::string(5000, '[')}) {
        std::string dir = folder();
        TestHome::writeFile(dir + "/status_data.json", broken);
        TestHome::writeFile(dir + "/status_data_backup.json", R"({"system_uuid": "from-backup"})");
        ASSERT_TRUE(status->init(dir));
        EXPECT_EQ(status->getSystemUuid(), "from-backup");
        EXPECT_FALSE(fs::exists(dir + "/status_data_backup.json"));
    }
}

TEST_F(StatusDataTest, ValuesPersistAcrossARestart)
{
    std::string dir = folder();
    ASSERT_TRUE(status->init(dir));
    // A folder with no files gives an empty uuid.
    EXPECT_EQ(status->getSystemUuid(), "");
    status->setSystemOsType("Debian GNU/Linux 12 (bookworm)");
    status->setInt("default_device_id", 42);
    status->setSkipPackage("2.1.0");
    // Each skipped version is appended with a trailing semicolon, giving "2.1.0;2.1.3;".
    status->setSkipPackage("2.1.3");
    status->setString("upgrade_package", "2.2.0");
    EXPECT_TRUE(status->save());

    ASSERT_TRUE(status->init(dir));
    EXPECT_EQ(status->getSystemOsType(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(status->getInt("default_device_id"), 42);
    // A missing key returns the default passed in.
    EXPECT_EQ(status->getInt("missing", -5), -5);
    EXPECT_EQ(status->getString("skip_package"), "2.1.0;2.1.3;");
    EXPECT_TRUE(status->isUpgradePackage("2.2.0"));
    status->clearUpgradePackage();
    // clearUpgradePackage empties upgrade_package, and an empty version never counts as the
    // upgrade package.
    EXPECT_FALSE(status->isUpgradePackage(""));
    // An empty folder path fails init.
    EXPECT_FALSE(status->init(""));
}

TEST_F(StatusDataTest, EmptyTokenRemovesItWhileClearLoginEmptiesBothLogins)
{
    std::string dir = folder();
    ASSERT_TRUE(status->init(dir));
    status->setLoginToken("a-b");
    status->setLoginTime(1000);
    status->setUserId("7");
    status->setUserName("张三");
    status->save();
    // CLoginStore writes its own login_data row in the same database.
    CLoginStore(dir).save("q-r", 2000, "8", u"李四");

    // An empty token removes login_token from the stored document instead of saving an empty
    // string.
    status->setLoginToken("");
    status->save();
    EXPECT_FALSE(row(dir).isMember("login_token"));

    // clearLogin writes without a separate save. The status row keeps the login keys with empty or
    // zero values, and login_data is emptied too.
    status->clearLogin();
    Json::Value doc = row(dir);
    ASSERT_TRUE(doc.isMember("login_token"));
    EXPECT_EQ(doc["login_token"].asString(), "");
    EXPECT_EQ(doc["login_time"].asInt(), 0);
    EXPECT_EQ(doc["user_id"].asString(), "");
    EXPECT_EQ(doc["user_name"].asString(), "");
    Json::Value login = row(dir, "login_data");
    EXPECT_EQ(login["login_token"].asString(), "");
    EXPECT_EQ(login["login_time"].asInt(), 0);
    EXPECT_EQ(login["user_name"].asString(), "");
}

TEST_F(StatusDataTest, PlaceholderUuidIsReplacedByTheComputedIdentity)
{
    std::string dir = folder();
    // This uuid equals CStatusData::kPlaceholderUuid, as the next test shows, so
    // fillSystemIdentity computes a new identity.
    TestHome::writeFile(dir + "/status_data.json", R"({"system_uuid": "03000200-0400-0500-0006-000700080009"})");
    ASSERT_TRUE(status->init(dir));
    int tries = 0, pauses = 0;
    // The uuid function returns empty on its first call and a value on its second, with one pause
    // between the two tries. The result is saved, since a fresh init reads it back.
    fillSystemIdentity(
        *status, [&] { return ++tries < 2 ? std::string() : std::string("0123456789abcdef0123456789abcdef"); },
        [] { return std::string("Debian"); }, [&] { ++pauses; });
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(pauses, 1);
    ASSERT_TRUE(status->init(dir));
    EXPECT_EQ(status->getSystemUuid(), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(status->getSystemOsType(), "Debian");
}

TEST_F(StatusDataTest, IdentityThatStaysEmptyLeavesTheOldValue)
{
    std::string dir = folder();
    TestHome::writeFile(dir + "/status_data.json", R"({"system_uuid": "03000200-0400-0500-0006-000700080009"})");
    ASSERT_TRUE(status->init(dir));
    int tries = 0;
    fillSystemIdentity(
        *status,
        [&] {
            ++tries;
            return std::string();
        },
        [] { return std::string(); }, [] {});
    // A uuid that stays empty is tried three times and then abandoned, leaving the old value in
    // place.
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(status->getSystemUuid(), CStatusData::kPlaceholderUuid);

    // A usable uuid is kept without computing anything.
    status->setSystemUuid("known");
    tries = 0;
    // With a usable uuid, the uuid function is never called.
    fillSystemIdentity(
        *status,
        [&] {
            ++tries;
            return std::string("new");
        },
        [] { return std::string("x"); }, [] {});
    EXPECT_EQ(tries, 0);
    EXPECT_EQ(status->getSystemUuid(), "known");
}

// A start-up that found the database locked once saved a nearly empty document over the
// stored one as soon as the lock was gone.
TEST_F(StatusDataTest, DocumentThatCouldNotBeReadIsNeverSavedOver)
{
    std::string dir = folder();
    ASSERT_TRUE(status->init(dir));
    status->setSystemUuid("uuid-1");
    status->setString("default_device_id", "dev-7");
    ASSERT_TRUE(status->save());
    ASSERT_TRUE(CLoginStore(dir).save("a-b", 5, "9", u"n"));

    // While the lock is held, init fails and a CLoginStore built now cannot read its document
    // either; the lock is released before either one tries to save.
    auto lock = std::make_unique<HeldDbLock>(dir + "/status_data.db");
    ASSERT_TRUE(lock->held());
    EXPECT_FALSE(status->init(dir));
    CLoginStore login(dir);
    lock.reset();

    // fillSystemIdentity changes values in memory, but save refuses because the last init failed,
    // and the login store refuses too; the database keeps the earlier values.
    fillSystemIdentity(*status, [] { return std::string("new-id"); }, [] { return std::string("os"); }, [] {});
    EXPECT_FALSE(status->save());
    EXPECT_FALSE(login.save("x-y", 6, "1", u"m"));
    EXPECT_EQ(row(dir)["system_uuid"], "uuid-1");
    EXPECT_EQ(row(dir)["default_device_id"], "dev-7");
    EXPECT_EQ(row(dir, "login_data")["login_token"], "a-b");

    // A successful init lifts the refusal: the stored value reads back, and a new save reaches the
    // database.
    ASSERT_TRUE(status->init(dir));  // readable again: saves go through
    EXPECT_EQ(status->getString("default_device_id"), "dev-7");
    status->setString("default_device_id", "dev-8");
    EXPECT_TRUE(status->save());
    EXPECT_EQ(row(dir)["default_device_id"], "dev-8");
}
