#include "MoneyJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "HeldFileLock.h"
#include "LoggedLines.h"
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

// A journal file of these entries (each a JSON object's members).
std::string journalOf(const std::vector<std::string>& members)
{
    std::string text = R"({"entries":[)";
    for (size_t i = 0; i < members.size(); ++i) text += (i ? ",{" : "{") + members[i] + "}";
    return text + "]}";
}

std::string member(const std::string& id, const std::string& user = "1001")
{
    return R"("id":")" + id + R"(","program":"VrkMonitor","user":")" + user + R"(","state":"unknown")";
}

std::string preparedPath()
{
    const std::string path = MoneyJournal::defaultPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return path;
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
            // Each waits for the other's lock as long as a loaded machine may take to free it: what
            // counts is what both keep, not how long a write waits (a busy lock has its own test).
            MoneyJournal journal(path, 300'000);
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
    std::vector<std::string> tooMany;
    for (size_t i = 0; i <= 4 * MoneyJournal::kMaxEntries; ++i) tooMany.push_back(member(std::to_string(i), std::to_string(i % 8)));
    const std::string texts[] = {
        "{\"entries\":[{\"id\":",                    // cut by a crash of another writer
        "",                                            // cut before its first byte
        "[]",                                          // not a journal
        "{\"entries\":[],\"entries\":[]}",             // which list?
        std::string((2u << 20) + 1, ' ') + "{}",       // larger than any journal
        journalOf(tooMany),                            // more than the writer keeps
        journalOf({member("a"), member("a")}),         // which one is settled?
        journalOf({member("a\xC8\x32")}),              // a save would write another id
        journalOf({member("a") + R"(,"trade":"T\xFF")"}),
        journalOf({member("a") + R"(,"resume":{"\xC8":1})"}),
        journalOf({member(std::string(65, 'i'))}),     // longer than any id, order or trade
        journalOf({member("a") + R"(,"order":")" + std::string(65, 'o') + "\""}),
        journalOf({member("a") + R"(,"what":")" + std::string(257, 'w') + "\""}),
        journalOf({member("a") + R"(,"resume":{"x":")" + std::string(40000, 'r') + "\"}"}),
        R"({"entries":[7]})",
    };
    for (const std::string& text : texts) {
        TestHome home;
        const std::string path = MoneyJournal::defaultPath();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        TestHome::writeFile(path, text);
        MoneyJournal journal;
        const MoneyJournal::Read first = journal.entriesOf(MoneyJournal::kQvrdriver, "1001");
        EXPECT_TRUE(first.damaged) << text.substr(0, 80);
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

// Each service user has the same room: one user's entries do not stop another's payments, and
// the file as a whole stays within what the reader takes.
TEST(MoneyJournal, AFullJournalRefusesSoTheMoneyDoesNotMove)
{
    TestHome home;
    const std::string path = preparedPath();
    std::vector<std::string> members;
    for (size_t i = 0; i < MoneyJournal::kMaxEntries; ++i) members.push_back(member(std::to_string(i)));
    TestHome::writeFile(path, journalOf(members));
    MoneyJournal journal;
    ASSERT_EQ(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").entries.size(), MoneyJournal::kMaxEntries);
    EXPECT_EQ(journal.put(entry("one more", MoneyJournal::kCloudprint, "1001")).fault, MoneyJournal::Fault::Full);
    EXPECT_TRUE(journal.put(entry("other user", MoneyJournal::kVrkMonitor, "2002")));
    // A matter already written may still move on.
    EXPECT_TRUE(journal.put(entry("0", MoneyJournal::kVrkMonitor, "1001", MoneyJournal::State::PaidNotConfirmed)));
    EXPECT_EQ(journal.put(entry("", MoneyJournal::kVrkMonitor, "1001")).fault, MoneyJournal::Fault::Refused);

    // Four users full: a fifth is refused too, and the words say why, not the disk.
    members.clear();
    for (size_t i = 0; i < 4 * MoneyJournal::kMaxEntries; ++i)
        members.push_back(member(std::to_string(i), std::to_string(i % 4)));
    TestHome::writeFile(path, journalOf(members));
    EXPECT_EQ(journal.put(entry("fifth", MoneyJournal::kVrkMonitor, "5")).fault, MoneyJournal::Fault::Full);
    EXPECT_FALSE(journal.entriesOf(MoneyJournal::kVrkMonitor, "0").damaged);
    EXPECT_EQ(MoneyJournal::faultWords(MoneyJournal::Fault::Full).find("磁盘"), std::string::npos);

    // Entries as large as the writer allows: the user's share of the file ends first, and only
    // for that user.
    std::filesystem::remove(path);
    MoneyJournal::Entry big = entry("", MoneyJournal::kVrkMonitor, "1001");
    big.resume = Json::Value(std::string(30000, 'r'));
    MoneyJournal::Written last;
    for (int i = 0; i < 60 && last; ++i) {
        big.id = "big" + std::to_string(i);
        last = journal.put(big);
    }
    EXPECT_EQ(last.fault, MoneyJournal::Fault::Full);
    EXPECT_TRUE(journal.put(entry("other user", MoneyJournal::kVrkMonitor, "2002")));
    const MoneyJournal::Read back = journal.entriesOf(MoneyJournal::kVrkMonitor, "1001");
    EXPECT_FALSE(back.damaged);
    EXPECT_GT(back.entries.size(), 10u);
}

// What the reader refuses the writer never writes: money that cannot be recorded as it is does
// not move, and a text is never written back in another form.
TEST(MoneyJournal, TheWriterRefusesWhatTheReaderWould)
{
    TestHome home;
    MoneyJournal journal;
    const auto with = [](auto change) {
        MoneyJournal::Entry e = entry("a", MoneyJournal::kVrkMonitor, "1001");
        change(e);
        return e;
    };
    const MoneyJournal::Entry refused[] = {
        with([](auto& e) { e.id = "a\xC8\x32"; }),
        with([](auto& e) { e.trade = "T\xFF"; }),
        with([](auto& e) { e.resume["n\xC8"] = 1; }),
        with([](auto& e) { e.what = std::string(257, 'w'); }),
        with([](auto& e) { e.order = std::string(65, 'o'); }),
        with([](auto& e) { e.resume["x"] = std::string(40000, 'r'); }),
    };
    for (const MoneyJournal::Entry& e : refused)
        EXPECT_EQ(journal.put(e).fault, MoneyJournal::Fault::Refused) << MoneyJournal::describe(e);
    EXPECT_FALSE(std::filesystem::exists(MoneyJournal::defaultPath()));

    // At the bounds it is written and read back byte for byte.
    const MoneyJournal::Entry edge = with([](auto& e) {
        e.id = std::string(64, 'i');
        e.trade = std::string(64, 't');
        e.what = std::string(250, 'w') + "付款";
        e.resume["名"] = "\xF0\x9F\x98\x80";
    });
    ASSERT_TRUE(journal.put(edge));
    const std::optional<MoneyJournal::Entry> back = journal.get(edge.id);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->what, edge.what);
    EXPECT_EQ(back->resume, edge.resume);
}

// Another process holds the lock: every call gives up after its bounded wait with Busy, and
// nothing is changed or set aside.
TEST(MoneyJournal, AHeldLockIsWaitedForABoundedTime)
{
    TestHome home;
    const std::string path = preparedPath();
    MoneyJournal journal(path, 200);
    ASSERT_TRUE(journal.put(entry("a", MoneyJournal::kVrkMonitor, "1001")));
    const std::string before = TestHome::readFile(path);
    HeldFileLock held(path + ".lock");
    ASSERT_TRUE(held.held());
    EXPECT_EQ(journal.put(entry("b", MoneyJournal::kVrkMonitor, "1001")).fault, MoneyJournal::Fault::Busy);
    EXPECT_EQ(journal.remove("a").fault, MoneyJournal::Fault::Busy);
    const MoneyJournal::Read read = journal.entriesOf(MoneyJournal::kVrkMonitor, "1001");
    EXPECT_EQ(read.fault, MoneyJournal::Fault::Busy);
    EXPECT_FALSE(read.damaged);
    EXPECT_EQ(TestHome::readFile(path), before);
    held.release();
    EXPECT_EQ(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").entries.size(), 1u);
}

// A lock that cannot be had at all is told as what it is: not a damaged journal, nothing set aside.
TEST(MoneyJournal, ALockThatFailsIsNotADamagedJournal)
{
    TestHome home;
    const std::string path = preparedPath();
    const std::string lock = path + ".lock";
    const std::function<void()> breakLock[] = {
        [&] { std::filesystem::create_symlink(home / "elsewhere", lock); },
        [&] { std::filesystem::create_directory(lock); },
    };
    for (const auto& broken : breakLock) {
        std::filesystem::remove_all(lock);
        std::filesystem::remove(path);
        MoneyJournal journal;
        ASSERT_TRUE(journal.put(entry("a", MoneyJournal::kVrkMonitor, "1001")));
        std::filesystem::remove(lock);
        broken();
        LoggedLines logged;
        const MoneyJournal::Read read = journal.entriesOf(MoneyJournal::kVrkMonitor, "1001");
        EXPECT_EQ(read.fault, MoneyJournal::Fault::LockFailed);
        EXPECT_FALSE(read.damaged);
        EXPECT_EQ(journal.put(entry("b", MoneyJournal::kVrkMonitor, "1001")).fault, MoneyJournal::Fault::LockFailed);
        EXPECT_FALSE(logged.any("set aside"));
        EXPECT_FALSE(logged.any("kept as"));
        EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
        EXPECT_FALSE(std::filesystem::exists(home / "elsewhere"));
        EXPECT_NE(TestHome::readFile(path).find("\"a\""), std::string::npos);
    }
}

// A damaged journal never overwrites one set aside before, and a long run of them never stops a
// payment: the oldest copies go, the newest stay.
TEST(MoneyJournal, SetAsideJournalsAreKeptNewestFirstAndNeverStopPayments)
{
    TestHome home;
    const std::string path = preparedPath();
    MoneyJournal journal;
    for (int i = 0; i < 3; ++i) {
        TestHome::writeFile(path, "damaged " + std::to_string(i));
        EXPECT_TRUE(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").damaged);
    }
    EXPECT_EQ(TestHome::readFile(path + ".bad"), "damaged 0");
    EXPECT_EQ(TestHome::readFile(path + ".bad.1"), "damaged 1");
    EXPECT_EQ(TestHome::readFile(path + ".bad.2"), "damaged 2");

    // As an earlier version left them: .bad up to .bad.16, all taken.
    for (int n = 3; n <= 16; ++n) TestHome::writeFile(path + ".bad." + std::to_string(n), "old " + std::to_string(n));
    const auto setAsideCount = [&] {
        size_t count = 0;
        for (const auto& f : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            count += f.path().filename().string().rfind("money-journal.json.bad", 0) == 0;
        return count;
    };
    for (int round = 18; round < 24; ++round) {
        LoggedLines logged;
        TestHome::writeFile(path, "damaged " + std::to_string(round));
        const MoneyJournal::Read read = journal.entriesOf(MoneyJournal::kVrkMonitor, "1001");
        EXPECT_TRUE(read.damaged) << round;
        EXPECT_EQ(read.fault, MoneyJournal::Fault::None) << round;
        EXPECT_TRUE(journal.put(entry("paid " + std::to_string(round), MoneyJournal::kVrkMonitor, "1001"))) << round;
        const std::string newest = path + ".bad." + std::to_string(round - 1);
        EXPECT_EQ(TestHome::readFile(newest), "damaged " + std::to_string(round));
        EXPECT_TRUE(logged.any("kept as " + newest)) << round;
        EXPECT_TRUE(logged.any("dropped")) << round;
        EXPECT_FALSE(logged.any("cannot be set aside")) << round;
        EXPECT_EQ(setAsideCount(), MoneyJournal::kMaxSetAside) << round;
    }
    EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
    EXPECT_FALSE(std::filesystem::exists(path + ".bad.6"));
    EXPECT_TRUE(std::filesystem::exists(path + ".bad.7"));
    EXPECT_EQ(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").entries.size(), 1u);

    // Names it did not make are neither counted nor dropped.
    for (const char* other : {".bad.07", ".bad.x", ".bad.", ".bad.99999999999999999999", ".badly"})
        TestHome::writeFile(path + other, "other");
    TestHome::writeFile(path, "damaged again");
    EXPECT_TRUE(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").damaged);
    EXPECT_EQ(TestHome::readFile(path + ".bad.23"), "damaged again");
    EXPECT_EQ(TestHome::readFile(path + ".bad.07"), "other");
}

// Only the names the rotation makes (.bad, then .bad.N in plain digits) are its copies: a sign,
// a leading zero or anything else makes a name someone else's, never counted, never dropped.
TEST(MoneyJournal, TheRotationCountsAndDropsOnlyTheNamesItMakes)
{
    TestHome home;
    const std::string path = preparedPath();
    const std::string others[] = {".bad.-5", ".bad.-1", ".bad.-0", ".bad.+1", ".bad.0", ".bad.00", ".bad.07",
                                  ".bad. 1", ".bad.1 ", ".bad.1x", ".bad.0x1", ".bad.x", ".bad.", ".bad..1",
                                  ".bad.1.2", ".bad.1e3", ".bad.99999999999999999999", ".bad.1000000001",
                                  ".bad.\xef\xbc\x91", ".badly", ".bad-1"};
    for (const std::string& other : others) TestHome::writeFile(path + other, "other");
    // Its own copies, all it keeps: .bad, .bad.1 ... .bad.15.
    for (size_t n = 0; n < MoneyJournal::kMaxSetAside; ++n)
        TestHome::writeFile(path + ".bad" + (n ? "." + std::to_string(n) : ""), "own " + std::to_string(n));

    MoneyJournal journal;
    for (int round = 0; round < 3; ++round) {
        LoggedLines logged;
        TestHome::writeFile(path, "damaged " + std::to_string(round));
        EXPECT_TRUE(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").damaged) << round;
        const std::string newest = path + ".bad." + std::to_string(16 + round);
        EXPECT_EQ(TestHome::readFile(newest), "damaged " + std::to_string(round)) << round;
        const std::string dropped = path + ".bad" + (round ? "." + std::to_string(round) : "");
        EXPECT_TRUE(logged.any(dropped + " dropped")) << round;
        EXPECT_FALSE(std::filesystem::exists(dropped)) << round;
        EXPECT_FALSE(logged.any("could not be dropped")) << round;
    }
    for (const std::string& other : others) EXPECT_EQ(TestHome::readFile(path + other), "other") << other;
    EXPECT_EQ(TestHome::readFile(path + ".bad.3"), "own 3");
}

// What can be read of a set-aside journal is told with its program, time, order, trade and
// amount, money recorded as paid first, by each program once; then nothing of it stays.
TEST(MoneyJournal, ADamagedJournalStillTellsEveryEntryItCanRead)
{
    const std::string paid = R"("id":"p","program":"qvrdriver_qt","user":"7","state":"paid_no_order",)"
                             R"("trade":"T1","amount_fen":1800,"when":1700000000)";
    const std::string sent = R"("id":"p","program":"VrkMonitor","user":"1001","state":"sending","order":"PO3","amount_fen":150)";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"two entries with one id", journalOf({sent, paid})},
        {"a text that is not UTF-8", journalOf({sent, paid + ",\"resume\":{\"name\":\"a\xC8\x32\"}"})},
    };
    for (const auto& c : cases) {
        TestHome home;
        const std::string path = preparedPath();
        TestHome::writeFile(path, c.text);
        MoneyJournal journal;
        const MoneyJournal::Read read = journal.entriesOf(MoneyJournal::kCloudprint, "2002");
        ASSERT_TRUE(read.damaged) << c.what;
        EXPECT_TRUE(read.setAside);
        ASSERT_EQ(read.unreadable.size(), 2u) << c.what;
        EXPECT_EQ(read.unreadable[0].trade, "T1") << "paid first";
        EXPECT_TRUE(read.entries.empty()) << "told, never resumed";
        const std::string text = read.damagedText();
        EXPECT_NE(text.find("有一份支付记录无法读取，已另存。\n以下几笔支付无法恢复"), std::string::npos) << text;
        EXPECT_NE(text.find("程序：\u2068qvrdriver_qt\u2069  时间：2023-11-"), std::string::npos) << text;
        EXPECT_NE(text.find("交易号：\u2068T1\u2069  金额：\u206818.00元\u2069  （记录为已支付）"), std::string::npos);
        EXPECT_NE(text.find("程序：\u2068VrkMonitor\u2069  订单号：\u2068PO3\u2069  金额：\u20681.50zu\u2069\n"), std::string::npos);
        EXPECT_LT(text.find("T1"), text.find("PO3"));

        EXPECT_FALSE(journal.entriesOf(MoneyJournal::kCloudprint, "2002").damaged) << "told once";
        EXPECT_EQ(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").damagedText(), text) << "each program tells";
        EXPECT_EQ(journal.entriesOf(MoneyJournal::kQvrdriver, "7").unreadable.size(), 2u);
        EXPECT_EQ(TestHome::readFile(path).find("T1"), std::string::npos) << "nothing stays once all told";
    }

    // Many entries: the first few and a count, every one in the log.
    TestHome home;
    const std::string path = preparedPath();
    std::vector<std::string> many;
    for (int i = 0; i < 30; ++i) many.push_back(member("m" + std::to_string(i)) + R"(,"order":"PO)" + std::to_string(i) + "\"");
    many.push_back(member("m0"));
    std::string text = journalOf(many);
    text.insert(text.size() - 2, ",7");
    TestHome::writeFile(path, text);
    LoggedLines logged;
    const MoneyJournal::Read read = MoneyJournal().entriesOf(MoneyJournal::kVrkMonitor, "1001");
    EXPECT_EQ(read.unreadable.size(), MoneyJournal::kNoticeEntries);
    EXPECT_EQ(read.unreadableMore, 26u);
    EXPECT_NE(read.damagedText().find("\n另有 26 笔未列出，详见日志。\n请在手机上"), std::string::npos) << read.damagedText();
    EXPECT_TRUE(logged.any("order PO29,"));
    EXPECT_TRUE(logged.any("1 entries of the damaged money journal cannot be read at all"));

    // Nothing readable: the words stay as they were; a journal that cannot even be set aside
    // says so, and a payment refused for it does not blame the disk.
    MoneyJournal::Read nothing;
    nothing.damaged = nothing.setAside = true;
    EXPECT_EQ(nothing.damagedText(), MoneyJournal::damagedNotice());
    MoneyJournal::Read stuck;
    stuck.damaged = true;
    stuck.fault = MoneyJournal::Fault::Unreadable;
    EXPECT_NE(stuck.damagedText().find("无法另存"), std::string::npos);
    EXPECT_EQ(MoneyJournal::faultWords(MoneyJournal::Fault::Unreadable).find("磁盘空间"), std::string::npos);
}

// An entry whose user id is not text (no writer of ours writes one) is told to its user once,
// as one that cannot be resumed, and leaves: it is neither resumed nor kept for good.
TEST(MoneyJournal, AnEntryWithAUserThatIsNotTextIsToldOnceAndLeaves)
{
    TestHome home;
    const std::string path = preparedPath();
    const std::string paid = R"("program":"VrkMonitor","state":"paid_not_confirmed","trade":"T5","amount_fen":300)";
    TestHome::writeFile(path, journalOf({R"("id":"n",)" + paid + R"(,"user":1001)", R"("id":"b",)" + paid + R"(,"user":true)",
                                         R"("id":"q","program":"qvrdriver_qt","state":"unknown","user":1001)",
                                         member("s")}));
    MoneyJournal journal;
    const MoneyJournal::Read other = journal.entriesOf(MoneyJournal::kVrkMonitor, "2002");
    ASSERT_EQ(idsOf(other.unreadable), std::set<std::string>{"b"}) << "no user of its own: whoever reads first";
    EXPECT_TRUE(other.damaged);
    EXPECT_FALSE(other.setAside);

    const MoneyJournal::Read mine = journal.entriesOf(MoneyJournal::kVrkMonitor, "1001");
    EXPECT_TRUE(mine.damaged);
    ASSERT_EQ(idsOf(mine.unreadable), std::set<std::string>{"n"});
    EXPECT_EQ(idsOf(mine.entries), std::set<std::string>{"s"});
    const std::string text = mine.damagedText();
    EXPECT_EQ(text.rfind("以下一笔支付无法恢复，可能已经扣费：\n程序：\u2068VrkMonitor\u2069", 0), 0u) << text;
    EXPECT_NE(text.find("交易号：\u2068T5\u2069  金额：\u20683.00元\u2069  （记录为已支付）"), std::string::npos) << text;

    const MoneyJournal::Read again = journal.entriesOf(MoneyJournal::kVrkMonitor, "1001");
    EXPECT_FALSE(again.damaged);
    EXPECT_TRUE(again.unreadable.empty());
    EXPECT_EQ(idsOf(journal.entriesOf(MoneyJournal::kQvrdriver, "1001").unreadable), std::set<std::string>{"q"});
    EXPECT_EQ(TestHome::readFile(path).find("\"n\""), std::string::npos);
}

// The journal is opened without following a link, and made private even when only read.
TEST(MoneyJournal, TheJournalFileIsPrivateAndNeverALink)
{
    TestHome home;
    const std::string path = preparedPath();
    const std::string elsewhere = (home / "elsewhere.json").string();
    TestHome::writeFile(elsewhere, journalOf({member("x")}));
    std::filesystem::create_symlink(elsewhere, path);
    MoneyJournal journal;
    const MoneyJournal::Read read = journal.entriesOf(MoneyJournal::kVrkMonitor, "1001");
    EXPECT_TRUE(read.damaged);
    EXPECT_TRUE(read.entries.empty());
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".bad"));
    EXPECT_EQ(TestHome::readFile(elsewhere), journalOf({member("x")}));

    std::filesystem::remove(path);
    TestHome::writeFile(path, journalOf({member("y")}));
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(journal.entriesOf(MoneyJournal::kVrkMonitor, "1001").entries.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Order, trade and amount each stand on their own: a control in a trade number reorders nothing
// beside it. A long list shows its beginning and how many more, the rest in the log, bounded.
TEST(MoneyJournal, TheNoticeIsolatesItsFieldsAndStaysShort)
{
    MoneyJournal::Entry e = entry("a", MoneyJournal::kVrkMonitor, "1001");
    e.order = "PO1";
    e.trade = "T\u202E99\u2069\n";
    const std::string one = MoneyJournal::notice({e});
    EXPECT_NE(one.find("订单号：\u2068PO1\u2069  交易号：\u2068T99\u2069  金额：\u20681.50元\u2069"), std::string::npos) << one;
    EXPECT_EQ(one.find("\u202E"), std::string::npos);

    LoggedLines logged;
    std::vector<MoneyJournal::Entry> many(5000, entry("b", MoneyJournal::kVrkMonitor, "1001"));
    for (size_t i = 0; i < many.size(); ++i) many[i].order = "PO" + std::to_string(i);
    const std::string text = MoneyJournal::notice(many);
    EXPECT_NE(text.find("PO4\u2069"), std::string::npos);
    EXPECT_EQ(text.find("PO5\u2069"), std::string::npos);
    EXPECT_NE(text.find("\n另有 4995 笔未列出，详见日志。\n请在手机上查看订单和支付记录"), std::string::npos);
    EXPECT_TRUE(logged.any("order PO5,"));
    EXPECT_TRUE(logged.any("order PO260,"));
    EXPECT_FALSE(logged.any("order PO261,"));
    EXPECT_TRUE(logged.any("4739 more not listed"));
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
    EXPECT_NE(notice.find("订单号：\u2068PO2\u2069  金额：\u20681.50zu\u2069"), std::string::npos);
    EXPECT_NE(notice.find("交易号：\u2068T9\u2069  金额：\u206810.10元\u2069"), std::string::npos);
}
