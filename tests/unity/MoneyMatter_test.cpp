// The money matter against a fake service's ledger: every order of events to a small depth and
// many long random ones, the rules checked after each step; then the known bad paths one by one,
// and the journal entry read back, also as the older writers left it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "MoneyMatterWorld.h"

using namespace mattertest;
using Kind = MoneyMatter::Kind;
using Seq = std::vector<Ev>;

namespace {

std::string text(const Seq& seq)
{
    std::string s;
    for (Ev e : seq) s += std::string(s.empty() ? "" : " ") + evName(e);
    return s;
}

// The failure of a whole sequence (then drained), or "".
std::string run(Kind kind, const Seq& seq)
{
    World w(kind);
    for (Ev e : seq) {
        w.step(e);
        if (!w.failure().empty()) return w.failure();
    }
    w.drain();
    return w.failure();
}

// Drops events one at a time while the sequence still fails: what is left is short enough to read.
Seq shrink(Kind kind, Seq seq)
{
    for (bool smaller = true; smaller;) {
        smaller = false;
        for (size_t i = 0; i < seq.size(); ++i) {
            Seq shorter = seq;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
            if (!run(kind, shorter).empty()) {
                seq = shorter;
                smaller = true;
                break;
            }
        }
    }
    return seq;
}

struct Explored {
    long sequences = 0;
    Seq shortest;  // the shortest failing sequence, empty when none failed
    std::string why;
};

// Depth-first over every event, sharing prefixes; an event that could not happen changes nothing
// and its subtree is the parent's, so it is not walked again. Each sequence ends with a drain.
void explore(const World& w, Seq& seq, int depth, Explored& out)
{
    World drained = w;
    ++out.sequences;
    if (!drained.drain() && (out.shortest.empty() || seq.size() < out.shortest.size())) {
        out.shortest = seq;
        out.why = drained.failure();
    }
    if (depth == 0) return;
    for (int e = 0; e < static_cast<int>(Ev::Count); ++e) {
        if (!w.possible(static_cast<Ev>(e))) continue;
        World next = w;
        seq.push_back(static_cast<Ev>(e));
        if (next.step(static_cast<Ev>(e))) {
            if (!next.failure().empty()) {
                if (out.shortest.empty() || seq.size() < out.shortest.size()) {
                    out.shortest = seq;
                    out.why = next.failure();
                }
                ++out.sequences;
            } else {
                explore(next, seq, depth - 1, out);
            }
        }
        seq.pop_back();
    }
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Exploration : public ::testing::TestWithParam<Kind> {};

TEST_P(Exploration, EveryOrderOfEventsToDepthFive)
{
    const auto start = std::chrono::steady_clock::now();
    Explored out;
    Seq seq;
    explore(World(GetParam()), seq, 5, out);
    std::printf("%s: %ld sequences of up to 5 events ran in %.1f s\n", GetParam() == Kind::Job ? "job" : "order",
                out.sequences, secondsSince(start));
    EXPECT_TRUE(out.shortest.empty()) << "shortest failing sequence: " << text(out.shortest) << "\n  " << out.why;
}

TEST_P(Exploration, RandomSequencesOfThirty)
{
    const auto start = std::chrono::steady_clock::now();
    constexpr long kSequences = 5000;
    std::mt19937 rng(GetParam() == Kind::Job ? 4501 : 4502);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(Ev::Count) - 1);
    long ran = 0;
    for (; ran < kSequences; ++ran) {
        Seq seq;
        World w(GetParam());
        for (int i = 0; i < 30 && w.failure().empty(); ++i) {
            seq.push_back(static_cast<Ev>(pick(rng)));
            w.step(seq.back());
        }
        if (w.failure().empty()) w.drain();
        if (!w.failure().empty()) {
            const Seq small = shrink(GetParam(), seq);
            ADD_FAILURE() << "failing sequence (shrunk): " << text(small) << "\n  " << run(GetParam(), small);
            break;
        }
    }
    std::printf("%s: %ld random sequences of 30 events ran in %.1f s\n", GetParam() == Kind::Job ? "job" : "order", ran,
                secondsSince(start));
}

INSTANTIATE_TEST_SUITE_P(Kinds, Exploration, ::testing::Values(Kind::Job, Kind::Order),
                         [](const auto& info) { return info.param == Kind::Job ? "Job" : "Order"; });

}  // namespace
TEST(MatterDebug, Trace)
{
    const char* env = std::getenv("MATTER_TRACE");
    if (!env) GTEST_SKIP();
    World w(std::string(env).rfind("job", 0) == 0 ? Kind::Job : Kind::Order);
    std::string rest = env;
    rest = rest.substr(rest.find(' ') + 1);
    size_t pos = 0;
    while (pos < rest.size()) {
        size_t end = rest.find(' ', pos);
        if (end == std::string::npos) end = rest.size();
        const std::string name = rest.substr(pos, end - pos);
        pos = end + 1;
        for (int e = 0; e < static_cast<int>(Ev::Count); ++e)
            if (name == evName(static_cast<Ev>(e))) w.step(static_cast<Ev>(e));
        std::printf("%-16s %s | journal %s | %s\n", name.c_str(), w.matter() ? w.matter()->describe().c_str() : "(none)",
                    w.journal() ? MoneyJournal::stateName(w.journal()->state) : "-", w.failure().c_str());
    }
}
