/*
 * Tests the CSettingData singleton, which init loads from a config folder, read-only when the
 * second argument is true and writable otherwise. setting_data.db is its store; setting_data.json,
 * its backup and status_data.json are the legacy sources. Each test makes fresh numbered folders
 * under the test home and calls init again on the one shared instance, so every init must replace
 * all that the previous one loaded. The cases cover first start, broken or deeply nested JSON,
 * persistence through save, run-mode checks, integer defaults, how printer_lists becomes a map
 * keyed by code, and a locked database failing the read.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "CSQLiteWarpper.h"
#include "HeldDbLock.h"
#include "TestHome.h"
#include "core/CSettingData.h"
#include "log.h"

namespace fs = std::filesystem;

class SettingDataTest : public ::testing::Test {
protected:
    // A fresh config folder holding the given files.
    std::string folder(std::initializer_list<std::pair<const char*, std::string>> files)
    {
        // The counter gives each call a new folder (config1, config2 and so on), so files from an
        // earlier call never reach the next one.
        fs::path dir = home / ("config" + std::to_string(++m_count));
        fs::create_directories(dir);
        for (const auto& [name, content] : files) TestHome::writeFile(dir / name, content);
        return dir.string();
    }
    // Settings read (read-only, as normal mode does) from a legacy setting_data.json.
    void readLegacy(const std::string& json)
    {
        // An ASSERT in a void helper returns only from the helper; the calling test goes on after
        // a failed init.
        ASSERT_TRUE(settings->init(folder({{"setting_data.json", json}}), true));
    }

    TestHome home;
    CSettingData* settings = CSettingData::instance();

private:
    int m_count = 0;
};

// The sink lambda captures nothing, so it appends here; each test using it clears it first.
std::string g_errors;  // [ERROR] lines the log sink took

TEST_F(SettingDataTest, FirstNormalStartReadsTheStatusFileAsSettingsAndCreatesNoDatabase)
{
    // Only status_data.json is present. The read-only init takes it as the settings and writes
    // setting_data.json from it, but makes no database.
    std::string dir = folder({{"status_data.json", R"({"run_mode": 0, "system_uuid": "x"})"}});
    g_errors.clear();
    setLogSink([](const char* level, const std::string& message) {
        if (std::string(level) == "[ERROR]") g_errors += message + "\n";
    });
    const bool read = settings->init(dir, true);
    // The sink is removed before any assertion, so a failing ASSERT cannot leave it installed for
    // later tests.
    setLogSink(nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(g_errors, "") << "a store not made yet is no error";
    EXPECT_EQ(settings->getRunMode(), 0u);
    EXPECT_TRUE(fs::exists(dir + "/setting_data.json"));
    EXPECT_FALSE(fs::exists(dir + "/setting_data.db"));

    // An empty folder gives run mode 2, the same default that invalid values get below; an empty
    // path makes init fail.
    ASSERT_TRUE(settings->init(folder({}), true));
    EXPECT_EQ(settings->getRunMode(), 2u);
    EXPECT_FALSE(settings->init("", true));
}

TEST_F(SettingDataTest, BrokenFileFallsBackToTheBackupWhichTakesItsName)
{
    // The main file does not parse, so the backup is read and renamed over it. The backup name is
    // gone, and setting_data.json holds the backup's exact text.
    std::string dir = folder({{"setting_data.json", "{broken"}, {"setting_data_backup.json", R"({"run_mode": 3})"}});
    ASSERT_TRUE(settings->init(dir, true));
    EXPECT_EQ(settings->getRunMode(), 3u);
    EXPECT_FALSE(fs::exists(dir + "/setting_data_backup.json"));
    EXPECT_EQ(TestHome::readFile(dir + "/setting_data.json"), R"({"run_mode": 3})");
}

TEST_F(SettingDataTest, DeeplyNestedDocumentsReadAsBroken)
{
    // 5000 open brackets follow a valid member. The whole document counts as broken rather than
    // keeping run_mode 3, so the default 2 applies.
    const std::string deep = R"({"run_mode": 3, "x": )" + std::string(5000, '[');
    std::string dir = folder({{"setting_data.json", deep}});
    ASSERT_TRUE(settings->init(dir, true));
    EXPECT_EQ(settings->getRunMode(), 2u);

    dir = folder({});
    {
        // Stores the same nested text in the database under KEY_Setting_Data; the scope closes
        // this connection before init reads it.
        CSQLiteWarpper db;
        ASSERT_TRUE(db.open(dir + "/setting_data.db", CSQLiteWarpper::kReadWrite));
        db.setValue("KEY_Setting_Data", deep);
    }
    ASSERT_TRUE(settings->init(dir, true));
    EXPECT_EQ(settings->getRunMode(), 2u);
}

TEST_F(SettingDataTest, SavedSettingsSurviveARestart)
{
    std::string dir = folder({});
    // A writable init creates setting_data.db even in an empty folder.
    ASSERT_TRUE(settings->init(dir, false));
    EXPECT_TRUE(fs::exists(dir + "/setting_data.db"));
    settings->setInt("run_mode", 3);
    settings->setInt("agency_id", 77);
    settings->setInt("log_remote", 1);
    settings->save();

    ASSERT_TRUE(settings->init(dir, true));
    EXPECT_EQ(settings->getRunMode(), 3u);
    EXPECT_EQ(settings->getAgencyId(), 77);
    EXPECT_EQ(settings->getLogRemote(), 1);
    // produce_print was never set, so its getter gives 0.
    EXPECT_EQ(settings->getProducePrint(), 0);

    // A read-only store keeps changes in memory only.
    settings->setInt("run_mode", 0);
    // This save follows a read-only init, so the database still holds 3 when it is read again.
    settings->save();
    ASSERT_TRUE(settings->init(dir, true));
    EXPECT_EQ(settings->getRunMode(), 3u);
}

TEST_F(SettingDataTest, CreatingTheDatabaseKeepsTheLegacySettings)
{
    std::string dir = folder({{"setting_data.json", R"({"run_mode": 0, "agency_id": 5})"}});
    // A writable init with only the legacy file copies its values into the new database. Removing
    // the file afterwards shows that the next read comes from the database alone.
    ASSERT_TRUE(settings->init(dir, false));
    fs::remove(dir + "/setting_data.json");
    ASSERT_TRUE(settings->init(dir, true));
    EXPECT_EQ(settings->getRunMode(), 0u);
    EXPECT_EQ(settings->getAgencyId(), 5);
}

TEST_F(SettingDataTest, RunModeIsAWholeNumberUpToSix)
{
    // Only whole JSON numbers from 0 to 6 are taken, and 3.0 counts as whole. Out-of-range,
    // fractional, quoted, null and boolean values all fall back to 2.
    const std::pair<const char*, unsigned> cases[] = {{"7", 2},   {"-1", 2}, {"2.5", 2},  {"\"3\"", 2}, {"6", 6},
                                                      {"3.0", 3}, {"0", 0},  {"null", 2}, {"true", 2}};
    for (auto [value, mode] : cases) {
        readLegacy(std::string(R"({"run_mode": )") + value + "}");
        EXPECT_EQ(settings->getRunMode(), mode) << value;
    }
}

TEST_F(SettingDataTest, IntegerGettersAndTheirDefaults)
{
    // An explicit 0 for agency_id is kept. The quoted "1" for log_remote is a string, so its
    // getter gives 0. agency_id gives -1 for null, for an object, or when the document is an
    // array.
    readLegacy(R"({"agency_id": 0, "log_remote": "1", "produce_print": 1})");
    EXPECT_EQ(settings->getAgencyId(), 0);
    EXPECT_EQ(settings->getLogRemote(), 0);
    EXPECT_EQ(settings->getProducePrint(), 1);
    readLegacy(R"({"agency_id": null})");
    EXPECT_EQ(settings->getAgencyId(), -1);
    readLegacy(R"({"agency_id": {"a": 1}})");
    EXPECT_EQ(settings->getAgencyId(), -1);
    // With a top-level array instead of an object, every getter gives its default and the printer
    // list is empty.
    readLegacy(R"([1, 2])");
    EXPECT_EQ(settings->getAgencyId(), -1);
    EXPECT_EQ(settings->getRunMode(), 2u);
    EXPECT_TRUE(settings->getPrinterList().empty());
}

TEST_F(SettingDataTest, PrinterListIsKeyedByCodeAndTheLaterEntryWins)
{
    // Entries are keyed by code: the third entry replaces the first under A. The non-object
    // element still yields an entry under the empty code, so there are three in all.
    readLegacy(R"({"printer_lists": [
        {"id": "12", "code": "A", "brand": "old", "display": "x"},
        {"id": 3, "code": "B", "brand": "HP", "color": "color", "display": "打印机", "ip": "127.0.0.5",
         "paper_size": "A3"},
        {"id": "abc", "code": "A", "brand": "new", "display": "y"},
        "not an object"]})");
    auto printers = settings->getPrinterList();
    ASSERT_EQ(printers.size(), 3u);
    EXPECT_EQ(printers["A"].strBrand, "new");
    // The id "abc" does not parse as a number, so nID is 0; a numeric string such as "12" is read
    // as 12 at the end.
    EXPECT_EQ(printers["A"].nID, 0);
    EXPECT_EQ(printers["A"].strDisplay, u"y");
    const PrinterInfo& b = printers["B"];
    EXPECT_EQ(b.nID, 3);
    EXPECT_EQ(b.strColor, "color");
    EXPECT_EQ(b.strDisplay, u"打印机");
    EXPECT_EQ(b.strIP, "127.0.0.5");
    EXPECT_EQ(b.strPaperSize, "A3");
    // nDisplayState is not read from the list and keeps its default of 4.
    EXPECT_EQ(b.nDisplayState, 4);
    EXPECT_EQ(printers.count(""), 1u);

    readLegacy(R"({"printer_lists": [{"id": "12", "code": "A"}]})");
    EXPECT_EQ(settings->getPrinterList()["A"].nID, 12);
}

// A busy settings database once ran the whole session on defaults without a word.
TEST_F(SettingDataTest, LockedSettingsFailTheReadInsteadOfGivingDefaults)
{
    std::string dir = folder({});
    ASSERT_TRUE(settings->init(dir, false));
    settings->setInt("run_mode", 3);
    settings->save();

    // HeldDbLock keeps setting_data.db locked from another connection. While it is held, init must
    // return false rather than load defaults; after release, the saved run mode 3 reads back.
    HeldDbLock lock(dir + "/setting_data.db");
    ASSERT_TRUE(lock.held());
    EXPECT_FALSE(settings->init(dir, true));
    lock.release();
    ASSERT_TRUE(settings->init(dir, true));
    EXPECT_EQ(settings->getRunMode(), 3u);
}
