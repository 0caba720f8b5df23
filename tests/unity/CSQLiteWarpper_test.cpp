/*
 * Exercises CSQLiteWarpper, a key-value store over a SQLite table named datas, opened read-write
 * (second argument 1) or read-only (0) under a throwaway TestHome. A separate raw sqlite3
 * connection, RawDb, checks what actually reached the file. StoreTest gives each test a fresh
 * home, a database path several missing folders deep and an unopened store. The tests cover
 * creation with owner-only permissions, failed opens, verbatim round trips of awkward keys and
 * values, and writes that stay in a per-store cache. They also check when the cache or the file
 * answers across connections, and how locked reads report Failed apart from Missing.
 */
#include "CSQLiteWarpper.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <thread>

#include "HeldDbLock.h"
#include "TestHome.h"
#include "log.h"

namespace fs = std::filesystem;

namespace {

// A second, raw connection to look at the file behind the store's back.
class RawDb {
public:
    explicit RawDb(const fs::path& p)
    {
        sqlite3_open_v2(p.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~RawDb() { sqlite3_close(m_db); }
    bool exec(const std::string& sql)
    {
        // True only when every statement in sql ran; SQLite's error text is thrown away.
        return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    // The first column of the first row, or "<none>".
    std::string one(const std::string& sql)
    {
        sqlite3_stmt* st = nullptr;
        std::string out = "<none>";
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // Runs even when prepare failed, since finalizing a null statement is a no-op in SQLite.
        sqlite3_finalize(st);
        return out;
    }
    // The key is spliced into the SQL text, so callers pass only plain keys without single quotes.
    std::string value(const std::string& key) { return one("SELECT value FROM datas WHERE key='" + key + "'"); }
    bool hasTable() { return one("SELECT name FROM sqlite_master WHERE name='datas'") == "datas"; }

private:
    sqlite3* m_db = nullptr;
};

// The log is process-wide, so its folder lives as long as the process.
fs::path logFile()
{
    // Static locals run once per process, so every test that calls logFile shares one folder and
    // one initLog result.
    static TestHome logHome;
    static const bool ready = initLog((logHome / "log").string());
    // Re-checks the single initLog result on each call, so every test using the log fails if it
    // never opened.
    EXPECT_TRUE(ready);
    return logHome / "log" / "log.txt";
}

// Masks off set-uid, set-gid and sticky bits so the result compares exactly with owner-only sets
// such as 0600.
fs::perms modeOf(const fs::path& p)
{
    return fs::status(p).permissions() & fs::perms::all;
}

struct StoreTest : ::testing::Test {
    TestHome home;
    // None of these folders exist in a fresh home, so a read-write open must create the whole
    // chain.
    fs::path file = home / "data/VrkTech/VrkMonitor/config/setting_data.db";
    CSQLiteWarpper store;
};

TEST_F(StoreTest, ReadWriteOpenCreatesPrivateFileFoldersAndTable)
{
    std::vector<fs::path> created;
    // Walks upward, collecting each missing ancestor and stopping at the first one that exists.
    for (fs::path p = file.parent_path(); !fs::exists(p); p = p.parent_path()) created.push_back(p);
    // Ensures the permission check below covers more than one newly created folder.
    ASSERT_GE(created.size(), 2u);
    ASSERT_TRUE(store.open(file.string(), 1));
    // The file must be 0600 and each folder it created 0700.
    EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write);
    for (const fs::path& dir : created) EXPECT_EQ(modeOf(dir), fs::perms::owner_all) << dir;
    EXPECT_TRUE(RawDb(file).hasTable());
    // A freshly created table has no rows, so any key reads as "".
    EXPECT_EQ(store.getValue("KEY_Setting_Data"), "");
}

TEST_F(StoreTest, OpenFailures)
{
    EXPECT_FALSE(store.open("", 1));
    // The file is never created here, so a later read-write open in another test would still start
    // empty.
    EXPECT_FALSE(store.open(file.string(), 0));  // read-only never creates
    EXPECT_FALSE(fs::exists(file));
    // A regular file in the path makes creating the folder x.db needs impossible.
    TestHome::writeFile(home / "blocker", "a file where a folder should be");
    EXPECT_FALSE(store.open((home / "blocker/x.db").string(), 1));
    // After failed opens the store answers "" rather than failing.
    EXPECT_EQ(store.getValue("k"), "");
}

TEST_F(StoreTest, ValuesRoundTripAndPersist)
{
    // Newlines, non-ASCII text and a single quote in the value must all survive the store
    // unchanged.
    const std::string json = "{\n   \"name\" : \"打印\",\n   \"quote\" : \"it's\"\n}\n";
    // A key containing a quote and SQL text must be stored as plain data; the final row count of 3
    // shows no table was dropped.
    const std::string keys[] = {"KEY_Setting_Data", "it's'; DROP TABLE datas; --", "中文键"};
    ASSERT_TRUE(store.open(file.string(), 1));
    for (const auto& k : keys) EXPECT_EQ(store.setValue(k, json + k), 0);
    // Overwriting keeps one row per key, so the count stays at 3, not 4.
    store.setValue(keys[0], "second");
    // Closing and reading through a second, read-only store forces the values to come from the
    // file, not the writer's cache.
    store.close();

    CSQLiteWarpper reader;
    ASSERT_TRUE(reader.open(file.string(), 0));
    EXPECT_EQ(reader.getValue(keys[0]), "second");
    for (size_t i = 1; i < std::size(keys); ++i) EXPECT_EQ(reader.getValue(keys[i]), json + keys[i]);
    EXPECT_EQ(reader.getValue("absent"), "");
    EXPECT_EQ(RawDb(file).one("SELECT count(*) FROM datas"), "3");
}

TEST_F(StoreTest, EmptyKeyIsIgnored)
{
    ASSERT_TRUE(store.open(file.string(), 1));
    // An empty key still reports 0, but nothing is stored or cached.
    EXPECT_EQ(store.setValue("", "v"), 0);
    EXPECT_EQ(store.getValue(""), "");
    EXPECT_EQ(RawDb(file).one("SELECT count(*) FROM datas"), "0");
}

TEST_F(StoreTest, ReadOnlyWriteStaysInCacheAndIsLoggedWithoutTheValue)
{
    fs::path log = logFile();
    {
        CSQLiteWarpper writer;
        ASSERT_TRUE(writer.open(file.string(), 1));
        // The writer's scope ends here, closing it through its destructor before the read-only
        // open.
        writer.setValue("login_data", "old");
    }

    ASSERT_TRUE(store.open(file.string(), 0));
    store.setValue("login_data", "token-secret-123");
    EXPECT_EQ(store.getValue("login_data"), "token-secret-123");
    // The read-only store's value lives only in its cache; the file still holds "old".
    EXPECT_EQ(RawDb(file).value("login_data"), "old");
    std::string text = TestHome::readFile(log);
    EXPECT_NE(text.find("CSQLiteWarpper::setValue not supported. key = login_data"), std::string::npos) << text;
    // The log line names the key but must not contain the value.
    EXPECT_EQ(text.find("token-secret-123"), std::string::npos);

    ASSERT_TRUE(store.open(file.string(), 0));  // reopening drops the cache
    // After reopening, the read falls through to the file.
    EXPECT_EQ(store.getValue("login_data"), "old");
}

TEST_F(StoreTest, TwoConnectionsOnOneFile)
{
    CSQLiteWarpper writer;
    ASSERT_TRUE(writer.open(file.string(), 1));
    ASSERT_TRUE(store.open(file.string(), 0));
    writer.setValue("status_data", "v1");
    EXPECT_EQ(store.getValue("status_data"), "v1");
    writer.setValue("status_data", "v2");
    EXPECT_EQ(store.getValue("status_data"), "v2");  // never written here: read from the file each time

    RawDb(file).exec("UPDATE datas SET value='other' WHERE key='status_data'");
    // A key this store wrote is answered from its cache even after the file changed.
    EXPECT_EQ(writer.getValue("status_data"), "v2");  // written through this store: the cache wins
    writer.close();
    // A closed store answers "" even for a key it cached, so closing also drops the cache.
    EXPECT_EQ(writer.getValue("status_data"), "");  // closed
    ASSERT_TRUE(writer.open(file.string(), 1));
    EXPECT_EQ(writer.getValue("status_data"), "other");
}

TEST_F(StoreTest, ReadOnlyDatabaseWithoutTheTable)
{
    fs::create_directories(file.parent_path());
    // A valid database without the datas table; a read-only open accepts it and must not add the
    // table.
    RawDb(file).exec("CREATE TABLE other(x)");
    ASSERT_TRUE(store.open(file.string(), 0));
    EXPECT_EQ(store.getValue("status_data"), "");
    EXPECT_FALSE(RawDb(file).hasTable());

    ASSERT_TRUE(store.open(file.string(), 1));  // read-write adds the table to an existing file
    store.setValue("status_data", "x");
    EXPECT_EQ(RawDb(file).value("status_data"), "x");
}

TEST_F(StoreTest, NotADatabase)
{
    fs::create_directories(file.parent_path());
    // 4096 bytes of 'x' have no SQLite header, so the open fails and the file must stay
    // byte-for-byte untouched.
    TestHome::writeFile(file, std::string(4096, 'x'));
    EXPECT_FALSE(store.open(file.string(), 1));
    EXPECT_EQ(store.getValue("k"), "");
    EXPECT_EQ(store.setValue("k", "v"), 0);
    // Values set after a failed open still live in the cache.
    EXPECT_EQ(store.getValue("k"), "v");  // the cache still answers
    EXPECT_EQ(TestHome::readFile(file), std::string(4096, 'x'));
}

// A locked database is not an empty one: the read fails, after its retries, and says why.
TEST_F(StoreTest, LockedReadFailsAndIsToldFromAMissingRow)
{
    fs::path log = logFile();
    ASSERT_TRUE(store.open(file.string(), 1));
    store.setValue("status_data", "stored");
    CSQLiteWarpper reader;
    ASSERT_TRUE(reader.open(file.string(), 0));
    std::string value = "x";
    {
        // While the lock is held, the reader's retries run out and it returns Failed with value
        // cleared, not Missing.
        HeldDbLock lock(file.string());
        ASSERT_TRUE(lock.held());
        EXPECT_EQ(reader.readValue("status_data", value), CSQLiteWarpper::Read::Failed);
        EXPECT_EQ(value, "");
        EXPECT_EQ(reader.getValue("status_data"), "");
    }
    EXPECT_EQ(reader.readValue("status_data", value), CSQLiteWarpper::Read::Found);
    EXPECT_EQ(value, "stored");
    // Missing is returned only when the query succeeded and found no row.
    EXPECT_EQ(reader.readValue("absent", value), CSQLiteWarpper::Read::Missing);
    EXPECT_NE(TestHome::readFile(log).find("database is locked"), std::string::npos);

    CSQLiteWarpper closed;
    // A store that was never opened reports Failed, not Missing.
    EXPECT_EQ(closed.readValue("status_data", value), CSQLiteWarpper::Read::Failed);
}

TEST_F(StoreTest, ReadRefusedBeyondTheBusyTimeoutIsTriedAgain)
{
    ASSERT_TRUE(store.open(file.string(), 1));
    store.setValue("status_data", "stored");
    CSQLiteWarpper reader;
    ASSERT_TRUE(reader.open(file.string(), 0));
    HeldDbLock lock(file.string());
    ASSERT_TRUE(lock.held());
    std::thread releaser([&] {
        // Holds the lock 500 ms longer than one busy timeout, so readValue returns Found only if
        // it retries past a single busy wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(CSQLiteWarpper::kBusyTimeoutMs + 500));
        lock.release();
    });
    std::string value;
    EXPECT_EQ(reader.readValue("status_data", value), CSQLiteWarpper::Read::Found);
    EXPECT_EQ(value, "stored");
    releaser.join();
}

}  // namespace
