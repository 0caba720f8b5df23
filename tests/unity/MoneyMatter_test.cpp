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

class MoneyMatterExploration : public ::testing::TestWithParam<Kind> {};

TEST_P(MoneyMatterExploration, EveryOrderOfEventsToDepthFive)
{
    const auto start = std::chrono::steady_clock::now();
    Explored out;
    Seq seq;
    explore(World(GetParam()), seq, 5, out);
    std::printf("%s: %ld sequences of up to 5 events ran in %.1f s\n", GetParam() == Kind::Job ? "job" : "order",
                out.sequences, secondsSince(start));
    EXPECT_TRUE(out.shortest.empty()) << "shortest failing sequence: " << text(out.shortest) << "\n  " << out.why;
}

// Each step takes one of the events that can happen then; a kill comes about once in forty.
Ev pickEvent(const World& w, std::mt19937& rng)
{
    if (rng() % 40 == 0) return Ev::Kill;
    Ev possible[static_cast<int>(Ev::Count)];
    int n = 0;
    for (int e = 0; e < static_cast<int>(Ev::Count); ++e)
        if (static_cast<Ev>(e) != Ev::Kill && w.possible(static_cast<Ev>(e))) possible[n++] = static_cast<Ev>(e);
    return n == 0 ? Ev::Kill : possible[rng() % static_cast<unsigned>(n)];
}

struct RandomRun {
    Kind kind;
    unsigned seed;
};

class MoneyMatterRandom : public ::testing::TestWithParam<RandomRun> {};

TEST_P(MoneyMatterRandom, ThirtyEventsEach)
{
    constexpr long kSequences = 25000;
    const Kind kind = GetParam().kind;
    const auto start = std::chrono::steady_clock::now();
    std::mt19937 rng(GetParam().seed);
    long ran = 0, steps = 0;
    for (; ran < kSequences; ++ran) {
        Seq seq;
        World w(kind);
        for (int i = 0; i < 30 && w.matter() && w.failure().empty(); ++i) {
            seq.push_back(pickEvent(w, rng));
            w.step(seq.back());
        }
        if (w.failure().empty()) w.drain();
        steps += w.steps();
        if (!w.failure().empty()) {
            const Seq small = shrink(kind, seq);
            ADD_FAILURE() << "failing sequence (shrunk): " << text(small) << "\n  " << run(kind, small);
            break;
        }
    }
    std::printf("%s, seed %u: %ld random sequences of 30 events ran in %.1f s (%ld steps with the drains)\n",
                kind == Kind::Job ? "job" : "order", GetParam().seed, ran, secondsSince(start), steps);
}

// Four runs of 25,000, so ctest spreads them over the cores: 100,000 sequences in all.
INSTANTIATE_TEST_SUITE_P(Seeds, MoneyMatterRandom,
                         ::testing::Values(RandomRun{Kind::Job, 4501}, RandomRun{Kind::Job, 4503},
                                           RandomRun{Kind::Order, 4502}, RandomRun{Kind::Order, 4504}),
                         [](const auto& info) {
                             return std::string(info.param.kind == Kind::Job ? "Job" : "Order") +
                                    std::to_string(info.param.seed);
                         });

INSTANTIATE_TEST_SUITE_P(Kinds, MoneyMatterExploration, ::testing::Values(Kind::Job, Kind::Order),
                         [](const auto& info) { return info.param == Kind::Job ? "Job" : "Order"; });

}  // namespace
TEST(MoneyMatterTrace, Trace)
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
        std::printf("%-16s %s | journal %s | %s\n", name.c_str(),
                    w.matter() ? w.matter()->describe().c_str() : "(none)",
                    w.journal() ? MoneyJournal::stateName(w.journal()->state) : "-", w.failure().c_str());
    }
}
