/*
 * Checks the memory that tells a first production request from a repeat of it. claim reports
 * whether a text is new and gives back the same ticket on a repeat; forget drops a refused sending
 * for its own ticket only; accept marks one that printed. The memory is bounded, dropping its
 * oldest place to make room, and each entry ends after ProduceReplays::kWindow on the injected
 * steady clock. The ReplayFile tests add a wall clock and a file: accepted requests are written
 * there with their wall time and read back after a restart, and a damaged file is read as empty,
 * warned about and written afresh.
 */
#include "jobs/ProduceReplays.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "TestHome.h"
#include "httpapi.h"
#include "log.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ProduceReplays, RemembersABoundedNumberOfRequestsForTenMinutes)
{
    // The steady clock is a captured variable, so the test moves time by changing now.
    std::chrono::steady_clock::time_point now{1h};
    // The second argument caps how many requests are remembered, here 2.
    ProduceReplays replays([&] { return now; }, 2);
    const auto a = replays.claim("a");
    EXPECT_TRUE(a.first);
    EXPECT_FALSE(replays.claim("a").first);
    // A repeat claim hands back the first claim's ticket, which forget and accept use to name that
    // sending.
    EXPECT_EQ(replays.claim("a").ticket, a.ticket);

    // The oldest is dropped to make room: a flood of new requests never grows the memory.
    now += 1s;
    // Trace with room for 2: a and b fill it, c drops a, and claiming a again drops b, so the
    // memory holds c and a and c is a repeat.
    EXPECT_TRUE(replays.claim("b").first);
    EXPECT_TRUE(replays.claim("c").first);
    EXPECT_TRUE(replays.claim("a").first);
    EXPECT_FALSE(replays.claim("c").first);

    // A refused first sending is forgotten; forgetting an older ticket leaves a newer one.
    const auto d = replays.claim("d");
    // forget takes the ticket, so only the claim that made it is dropped.
    replays.forget("d", d.ticket);
    const auto d2 = replays.claim("d");
    EXPECT_TRUE(d2.first);
    // d.ticket is now stale because d2 holds the text, and this forget leaves d2 in place.
    replays.forget("d", d.ticket);
    EXPECT_FALSE(replays.claim("d").first);
    // Room made for another drops the forgotten sending's place, not the one claimed after it.
    EXPECT_TRUE(replays.claim("e").first);
    EXPECT_FALSE(replays.claim("d").first);

    // d2 was claimed at 1h + 1s, so now its age is exactly kWindow, which already counts as
    // expired.
    now += ProduceReplays::kWindow;
    EXPECT_TRUE(replays.claim("d").first);
}

TEST(ProduceReplays, RefusedRequestsNeverPushOutOneThatPrinted)
{
    std::chrono::steady_clock::time_point now{1h};
    ProduceReplays replays([&] { return now; });
    const auto printed = replays.claim("printed");
    replays.accept(printed, std::make_shared<_tagPrintJobInfo>());
    // kMaxRemembered + 4 claim-and-forget pairs would push everything out if each counted as a
    // place; the accepted one must outlive them.
    for (size_t i = 0; i < ProduceReplays::kMaxRemembered + 4; ++i) {
        const std::string text = "refused-" + std::to_string(i);
        const auto refused = replays.claim(text);
        ASSERT_TRUE(refused.first);
        replays.forget(text, refused.ticket);
    }
    EXPECT_FALSE(replays.claim("printed").first);
}

// Collects every log line the sink receives in a ReplayFile test; cleared in SetUp and before each
// damaged-file case.
std::string g_logged;

// A line of that level holds the text.
bool logged(const std::string& level, const std::string& text)
{
    const size_t at = g_logged.find(text);
    // rfind finds the newline before the match; on the first line it returns npos, and npos + 1
    // wraps to 0, so the level is compared from the start of the text.
    return at != std::string::npos && g_logged.compare(g_logged.rfind('\n', at) + 1, level.size(), level) == 0;
}

struct ReplayFile : ::testing::Test {
    TestHome home;
    std::string file = (home / "data/produce_replays").string();
    std::chrono::steady_clock::time_point now{1h};
    // A fixed wall time in seconds since the epoch, moved forward and back by hand; the file
    // stores times on this clock.
    std::chrono::system_clock::time_point wall{std::chrono::seconds(1'700'000'000)};

    void SetUp() override
    {
        g_logged.clear();
        setLogSink([](const char* level, const std::string& message) { g_logged += std::string(level) + message + "\n"; });
    }
    // Unsets the sink so later tests do not append to g_logged.
    void TearDown() override { setLogSink(nullptr); }

    // A fresh start: another steady clock, the same wall clock and file.
    std::unique_ptr<ProduceReplays> restart()
    {
        // The jump makes steady time useless for judging age across a restart, so only the wall
        // times in the file carry it.
        now += 5h;
        return std::make_unique<ProduceReplays>([this] { return now; }, [this] { return wall; }, file);
    }
    static void print(ProduceReplays& replays, const std::string& text)
    {
        const auto claim = replays.claim(text);
        // An ASSERT in a helper returns only from print, with the message naming the text.
        ASSERT_TRUE(claim.first) << text;
        replays.accept(claim, std::make_shared<_tagPrintJobInfo>());
    }
};

TEST_F(ReplayFile, RequestsThatPrintedOutliveARestartForTenMinutes)
{
    auto replays = restart();
    print(*replays, "printed");
    replays->claim("converting");  // nothing printed yet when the program ended
    const auto refused = replays->claim("refused");
    replays->forget("refused", refused.ticket);
    struct stat st {};
    // Claims, a forget and an accept have run, so the file exists by now, readable and writable by
    // its owner alone.
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    wall += 6min;
    replays = restart();
    // Six minutes of wall time is inside the window, so the accepted request is still a repeat,
    // and its outcome says it came from an earlier run.
    const auto repeat = replays->claim("printed");
    EXPECT_FALSE(repeat.first);
    EXPECT_EQ(repeat.ticket->outcome(), ProduceReplays::Ticket::Outcome::Earlier);
    // Only accepted requests are kept across a restart: one claimed but never accepted, and one
    // forgotten, are new again.
    EXPECT_TRUE(replays->claim("converting").first);
    EXPECT_TRUE(replays->claim("refused").first);
    // Writing the file again keeps what the earlier run knew, with its own time.
    print(*replays, "second");

    // printed is now 9 min 59 s old on the wall clock, so both entries are still remembered.
    wall += 3min + 59s;
    replays = restart();
    EXPECT_FALSE(replays->claim("printed").first);
    EXPECT_FALSE(replays->claim("second").first);
    // Ten minutes after its first sending, on this run's own clock too.
    now += 1s;
    // printed was loaded with 1 s of its window left, so one steady second ends it, while second,
    // 3 min 59 s old, stays.
    EXPECT_TRUE(replays->claim("printed").first);
    EXPECT_FALSE(replays->claim("second").first);

    wall += 1s;
    replays = restart();
    // The wall clock alone now puts printed at 10 min 0 s, so a fresh read drops it.
    EXPECT_TRUE(replays->claim("printed").first);
    EXPECT_FALSE(replays->claim("second").first);
    // None of the restarts met a file the reader judged damaged.
    EXPECT_EQ(g_logged.find("damaged"), std::string::npos) << g_logged;

    // A clock set back since the file was written keeps its requests, never forgets them early.
    wall -= 1h;
    replays = restart();
    // second's stored time lies an hour ahead of the wall clock, and it is still remembered.
    EXPECT_FALSE(replays->claim("second").first);
}

TEST_F(ReplayFile, ADamagedFileIsReadAsEmptyAndWrittenAfresh)
{
    // The accepted header; each line after it is a lower-case hex SHA-256 digest of the request
    // text, a space and a wall time in seconds.
    const std::string header = "vrk-produce-replays 1\n";
    const std::string line = sha256Hex("printed") + " 1700000000\n";
    const struct {
        const char* what;
        std::function<void()> make;
        bool logged;
    } cases[] = {
        {"missing", [] {}, false},
        {"empty", [&] { TestHome::writeFile(file, ""); }, true},
        {"another format", [&] { TestHome::writeFile(file, "vrk-produce-replays 2\n" + line); }, true},
        {"cut in a line", [&] { TestHome::writeFile(file, header + line.substr(0, 70)); }, true},
        {"no time", [&] { TestHome::writeFile(file, header + sha256Hex("printed") + " \n"); }, true},
        {"a time out of range", [&] { TestHome::writeFile(file, header + sha256Hex("printed") + " 99999999999999999999\n"); }, true},
        {"upper-case digest", [&] { TestHome::writeFile(file, header + "A" + line.substr(1)); }, true},
        {"a digest twice", [&] { TestHome::writeFile(file, header + line + line); }, true},
        {"binary", [&] { TestHome::writeFile(file, header + std::string("\0\xff\n", 3)); }, true},
        {"too large", [&] { TestHome::writeFile(file, header + std::string(ProduceReplays::kMaxRemembered * 100, 'a')); }, true},
        {"a link", [&] {
             // The link points at a valid file, so only following it would find printed; the
             // warning, and a regular file after the write, show the link is neither followed nor
             // kept.
             TestHome::writeFile(file + ".real", header + line);
             fs::create_symlink(file + ".real", file);
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty data folder; the missing file is the only case that logs
        // no warning.
        fs::remove_all(home / "data");
        fs::create_directories(home / "data");
        c.make();
        g_logged.clear();
        auto replays = restart();
        EXPECT_EQ(logged("[WARNING]", "The memory of production requests"), c.logged) << g_logged;
        print(*replays, "printed");
        // symlink_status looks at the path itself, so a link left in place fails here.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        replays = restart();
        // The file written after the damaged one reads back cleanly on the next restart.
        EXPECT_FALSE(replays->claim("printed").first);
    }

    // A folder in its place: read as empty, nothing written, nothing breaks.
    fs::remove_all(home / "data");
    // A folder at the file's path: reading finds nothing and writing fails with an error in the
    // log, while the claim held in memory still works.
    fs::create_directories(home / "data/produce_replays");
    g_logged.clear();
    auto replays = restart();
    print(*replays, "printed");
    EXPECT_FALSE(replays->claim("printed").first);
    EXPECT_TRUE(logged("[ERROR]", "cannot write the memory of production requests")) << g_logged;
}

}  // namespace
