#include "MoneyJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "TestHome.h"

namespace {

MoneyJournal::Entry entry(const std::string& id, const std::string& program, const std::string& user,
                          MoneyJournal::State state = MoneyJournal::State::InFlight)
{
    MoneyJournal::Entry e;
    e.id = id;
    e.program = program;
    e.user = user;
    e.state = state;
    e.what = "confirmPrint";
    e.order = "PO-" + id;
    e.amountFen = 150;
    e.resume["job"]["pdf"] = "/kept/" + id + ".pdf";
    return e;
}

std::set<std::string> idsOf(const std::vector<MoneyJournal::Entry>& entries)
{
    std::set<std::string> ids;
    for (const MoneyJournal::Entry& e : entries) ids.insert(e.id);
    return ids;
}

}  // namespace

TEST(MoneyJournal, EntriesFollowTheirMatterAndStayWithTheirProgramAndUser)
{
    TestHome home;
    const std::string path = MoneyJournal::defaultPath();
    MoneyJournal journal;
    ASSERT_TRUE(journal.put(entry("a", MoneyJournal::kVrkMonitor, "1001")));
    ASSERT_TRUE(journal.put(entry("b", MoneyJournal::kCloudprint, "1001")));
    ASSERT_TRUE(journal.put(entry("c", MoneyJournal::kVrkMonitor, "2002")));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An answer moves the entry on; its first time stays.
    MoneyJournal::Entry a = *journal.get("a");
    EXPECT_GT(a.when, 0);
    a.state = MoneyJournal::State::Unknown;
    a.trade = "T1";
    a.when = 0;
    ASSERT_TRUE(journal.put(a));

    // Another process of the same user reads what this one wrote.
    const MoneyJournal::Read mine = MoneyJournal(path).entriesOf(MoneyJournal::kVrkMonitor, "1001");
    EXPECT_FALSE(mine.damaged);
    ASSERT_EQ(mine.entries.size(), 1u);
    EXPECT_EQ(mine.entries[0].state, MoneyJournal::State::Unknown);
    EXPECT_EQ(mine.entries[0].trade, "T1");
    EXPECT_EQ(mine.entries[0].amountFen, 150);
    EXPECT_EQ(mine.entries[0].resume["job"]["pdf"].asString(), "/kept/a.pdf");
    EXPECT_EQ(mine.entries[0].when, journal.get("a")->when);

    // Reading takes nothing away: an entry leaves only when its matter is settled.
    EXPECT_EQ(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").entries.size(), 1u);
    ASSERT_TRUE(journal.remove("a"));
    EXPECT_TRUE(journal.remove("a"));
    EXPECT_TRUE(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").entries.empty());
    EXPECT_EQ(idsOf(journal.entriesOf(MoneyJournal::kCloudprint, "1001").entries), std::set<std::string>{"b"});
    EXPECT_EQ(idsOf(journal.entriesOf(MoneyJournal::kVrkMonitor, "2002").entries), std::set<std::string>{"c"});
}

// Two processes of one user (the monitor and its mail-order window, ended by one signal) write at
// once: every entry of both is there.
TEST(MoneyJournal, TwoWritingProcessesLoseNothing)
{
    TestHome home;
    constexpr int kRounds = 40;
    const std::string path = MoneyJournal::defaultPath();
    pid_t children[2];
    for (int w = 0; w < 2; ++w) {
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            MoneyJournal journal(path);
            const char* program = w == 0 ? MoneyJournal::kVrkMonitor : MoneyJournal::kCloudprint;
            bool ok = true;
            for (int i = 0; i < kRounds; ++i) {
                const std::string id = std::to_string(w) + "-" + std::to_string(i);
                MoneyJournal::Entry e = entry(id, program, "1001");
                ok = journal.put(e) && ok;
                e.state = MoneyJournal::State::Unknown;  // its answer did not come
                ok = journal.put(e) && ok;
                if (i % 4 == 3) ok = journal.remove(id) && ok;  // settled
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    MoneyJournal journal(path);
    for (int w = 0; w < 2; ++w) {
        const auto read = journal.entriesOf(w == 0 ? MoneyJournal::kVrkMonitor : MoneyJournal::kCloudprint, "1001");
        std::set<std::string> expected;
        for (int i = 0; i < kRounds; ++i)
            if (i % 4 != 3) expected.insert(std::to_string(w) + "-" + std::to_string(i));
        EXPECT_EQ(idsOf(read.entries), expected);
        for (const MoneyJournal::Entry& e : read.entries) EXPECT_EQ(e.state, MoneyJournal::State::Unknown);
    }
}

TEST(MoneyJournal, ADamagedJournalIsSetAsideAndEachProgramToldOnce)
{
    const std::string texts[] = {
        "{\"entries\":[{\"id\":",                    // cut by a crash of another writer
        "[]",                                          // not a journal
        "{\"entries\":[],\"entries\":[]}",             // which list?
        std::string(5u << 20, ' ') + "{}",             // larger than any journal
    };
    for (const std::string& text : texts) {
        TestHome home;
        const std::string path = MoneyJournal::defaultPath();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        TestHome::writeFile(path, text);
        MoneyJournal journal;
        const MoneyJournal::Read first = journal.entriesOf(MoneyJournal::kQvrdriver, "1001");
        EXPECT_TRUE(first.damaged) << text.substr(0, 30);
        EXPECT_TRUE(first.entries.empty());
        EXPECT_TRUE(std::filesystem::exists(path + ".bad"));
        EXPECT_FALSE(journal.entriesOf(MoneyJournal::kQvrdriver, "1001").damaged) << "told once";
        EXPECT_TRUE(journal.entriesOf(MoneyJournal::kVrkMonitor, "2002").damaged) << "every program tells";
        ASSERT_TRUE(journal.put(entry("a", MoneyJournal::kQvrdriver, "1001")));
        EXPECT_EQ(journal.entriesOf(MoneyJournal::kQvrdriver, "1001").entries.size(), 1u);
        EXPECT_TRUE(journal.entriesOf(MoneyJournal::kCloudprint, "1001").damaged);
    }
}

// An entry this version cannot read stays as it is: a later version may.
TEST(MoneyJournal, EntriesItCannotReadStayUntouched)
{
    TestHome home;
    const std::string path = MoneyJournal::defaultPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TestHome::writeFile(path, R"({"entries":[{"id":"x","program":"VrkMonitor","user":"1001","state":"later"}]})");
    MoneyJournal journal;
    EXPECT_TRUE(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").entries.empty());
    ASSERT_TRUE(journal.put(entry("a", MoneyJournal::kVrkMonitor, "1001")));
    EXPECT_NE(TestHome::readFile(path).find("\"later\""), std::string::npos);
}

// Bytes that are not UTF-8 (an id, an order or trade number of an older or damaged file) are
// written back as they were read: an entry found by its id is removed by that id after any change.
TEST(MoneyJournal, TextThatIsNotUtf8KeepsItsBytesAcrossAChange)
{
    TestHome home;
    const std::string path = MoneyJournal::defaultPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TestHome::writeFile(path, "{\"entries\":[{\"id\":\"e\xc8\x32\",\"program\":\"VrkMonitor\",\"user\":\"7\","
                              "\"state\":\"notice\",\"trade\":\"t\xff\"}]}");
    MoneyJournal journal;
    std::vector<MoneyJournal::Entry> read = journal.entriesOf(MoneyJournal::kVrkMonitor, "7").entries;
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0].id, "e\xc8\x32");
    read[0].what = "told";
    ASSERT_TRUE(journal.put(read[0]));
    const std::optional<MoneyJournal::Entry> back = journal.get("e\xc8\x32");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->trade, "t\xff");
    ASSERT_TRUE(journal.remove(read[0].id));
    EXPECT_TRUE(journal.entriesOf(MoneyJournal::kVrkMonitor, "7").entries.empty());
}

TEST(MoneyJournal, AFullJournalRefusesSoTheMoneyDoesNotMove)
{
    TestHome home;
    const std::string path = MoneyJournal::defaultPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string full = R"({"entries":[)";
    for (size_t i = 0; i < MoneyJournal::kMaxEntries; ++i)
        full += std::string(i ? "," : "") + R"({"id":")" + std::to_string(i) + R"(","program":"VrkMonitor","user":"1001","state":"unknown"})";
    TestHome::writeFile(path, full + "]}");
    MoneyJournal journal;
    ASSERT_EQ(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").entries.size(), MoneyJournal::kMaxEntries);
    EXPECT_FALSE(journal.put(entry("one more", MoneyJournal::kVrkMonitor, "1001")));
    // A matter already written may still move on.
    EXPECT_TRUE(journal.put(entry("0", MoneyJournal::kVrkMonitor, "1001", MoneyJournal::State::PaidNotConfirmed)));
    EXPECT_FALSE(journal.put(entry("", MoneyJournal::kVrkMonitor, "1001")));
}

// The record kept before the journal is taken in once, as notices for its own user.
TEST(MoneyJournal, TheOlderRecordBecomesNotices)
{
    TestHome home;
    const std::string path = MoneyJournal::defaultPath();
    const std::string legacy = std::filesystem::path(path).parent_path() / "unsettled-VrkMonitor.json";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TestHome::writeFile(legacy, R"([{"user":"1001","order":"PO2","trade":"","amount_fen":150,"what":"confirmPrint in flight","when":1},
                                    {"user":"2002","order":"","trade":"T9","amount_fen":1010,"what":"QR payment","when":2}])");
    MoneyJournal journal;
    const MoneyJournal::Read mine = journal.entriesOf(MoneyJournal::kVrkMonitor, "1001");
    EXPECT_FALSE(std::filesystem::exists(legacy));
    ASSERT_EQ(mine.entries.size(), 1u);
    EXPECT_EQ(mine.entries[0].state, MoneyJournal::State::Notice);
    EXPECT_EQ(mine.entries[0].order, "PO2");
    const auto other = journal.entriesOf(MoneyJournal::kVrkMonitor, "2002").entries;
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].trade, "T9");

    // A balance is kept in zu, a QR payment is paid in yuan.
    const std::string notice = MoneyJournal::notice({mine.entries[0], other[0]});
    EXPECT_NE(notice.find("上次退出时有几笔支付未确认"), std::string::npos);
    EXPECT_NE(notice.find("订单号：PO2  金额：1.50zu"), std::string::npos);
    EXPECT_NE(notice.find("交易号：T9  金额：10.10元"), std::string::npos);
}
