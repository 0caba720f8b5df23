// The money matter in its world (MoneyMatterWorld.h): many long random runs, and (built with
// MATTER_EXPLORE, as unity_MoneyMatterExplore) every state it reaches to a depth of ten events,
// each leaf then answered to the end; the rules are checked after every step against the
// service's ledger and what the user saw. scripts/mutate runs these two alone against small faults
// put into the class.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <unordered_map>
#include <unordered_set>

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

// Each step of a sequence with the matter and the journal after it, for a failure's message.
std::string trace(Kind kind, const Seq& seq)
{
    World w(kind);
    std::string out;
    for (Ev e : seq) {
        const bool ran = w.step(e);
        out += std::string("  ") + evName(e) + (ran ? "" : " (could not happen)") + ": " +
               (w.matter() ? w.matter()->describe() : "(no matter)") + " | journal " +
               (w.journal() ? MoneyJournal::stateName(w.journal()->state) : "-") + "\n";
        if (!w.failure().empty()) return out + "  failed: " + w.failure() + "\n";
    }
    w.drain();
    out += "  then drained: " + (w.failure().empty() ? "held" : w.failure()) + "\n";
    for (const Screen::Box& b : w.screen().boxes) out += std::string("  box") + (b.closed ? " (closed): " : ": ") + b.words + "\n";
    return out + "  note: " + w.screen().note + "\n";
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* kindName(Kind kind)
{
    return kind == Kind::Job ? "job" : "order";
}

#ifdef MATTER_EXPLORE
// Depth first over every event that can happen, with the states already seen: a state reached
// again is walked again only when more events are left after it than the last time. A state with
// no event left (the depth reached, or nothing can happen) is answered to the end (drain()).
class Explorer {
public:
    Explorer(Kind kind, int depth) : m_kind(kind), m_depth(depth) {}

    void run()
    {
        Seq seq;
        visit(World(m_kind), seq, m_depth);
    }

    long states() const { return static_cast<long>(m_seen.size()); }
    long sequences() const { return m_sequences; }
    long drained() const { return m_drained; }
    const Seq& shortest() const { return m_shortest; }
    const std::string& why() const { return m_why; }
    bool failed() const { return !m_why.empty(); }

private:
    void visit(const World& w, Seq& seq, int left)
    {
        auto [it, fresh] = m_seen.try_emplace(std::hash<std::string>{}(w.key()), left);
        if (!fresh && it->second >= left) return;
        it->second = left;
        bool any = false;
        for (int i = 0; i < static_cast<int>(Ev::Count) && left > 0; ++i) {
            const Ev e = static_cast<Ev>(i);
            if (!w.possible(e)) continue;
            any = true;
            // A failure already found this short: nothing longer is worth walking.
            if (failed() && seq.size() + 1 >= m_shortest.size()) return;
            World next = w;
            seq.push_back(e);
            ++m_sequences;
            next.step(e);
            if (!next.failure().empty())
                found(seq, next.failure());
            else
                visit(next, seq, left - 1);
            seq.pop_back();
        }
        if (any) return;
        World end = w;
        ++m_drained;
        if (!end.drain(m_drainMemo)) found(seq, end.failure() + " (then drained)");
    }

    void found(const Seq& seq, const std::string& why)
    {
        if (failed() && seq.size() >= m_shortest.size()) return;
        m_shortest = seq;
        m_why = why;
    }

    Kind m_kind;
    int m_depth;
    // The states a drain went on from, with their place in it: drains of different leaves soon
    // meet, and the rest of the way is walked once.
    std::unordered_set<size_t> m_drainedFrom;
    World::Memo m_drainMemo = [this](int place, const World& w) {
        return !m_drainedFrom.insert(std::hash<std::string>{}(w.key()) * 31 + static_cast<size_t>(place)).second;
    };
    std::unordered_map<size_t, int> m_seen;  // a state's key's hash: the most events left when it was walked
    long m_sequences = 0;
    long m_drained = 0;
    Seq m_shortest;
    std::string m_why;
};

class MoneyMatterExploration : public ::testing::TestWithParam<Kind> {};

TEST_P(MoneyMatterExploration, EveryStateToDepthTen)
{
    const int kDepth = getenv("DEPTH") ? atoi(getenv("DEPTH")) : 10;
    const auto start = std::chrono::steady_clock::now();
    Explorer ex(GetParam(), kDepth);
    ex.run();
    std::printf("%s: depth %d, %ld distinct states, %ld sequences (%ld answered to the end) in %.1f s\n",
                kindName(GetParam()), kDepth, ex.states(), ex.sequences(), ex.drained(), secondsSince(start));
    EXPECT_FALSE(ex.failed()) << "shortest failing sequence: " << text(ex.shortest()) << "\n  " << ex.why() << "\n"
                              << trace(GetParam(), ex.shortest());
}

INSTANTIATE_TEST_SUITE_P(Kinds, MoneyMatterExploration, ::testing::Values(Kind::Job, Kind::Order),
                         [](const auto& info) { return info.param == Kind::Job ? "Job" : "Order"; });

#else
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
        for (size_t i = 0; i < seq.size() && !smaller; ++i) {
            Seq shorter = seq;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
            if (!run(kind, shorter).empty()) {
                seq = std::move(shorter);
                smaller = true;
            }
        }
    }
    return seq;
}

// Each step takes one of the events that can happen then; a kill comes about once in forty.
Ev pickEvent(const World& w, std::mt19937& rng)
{
    const Ev kills[] = {Ev::Kill, Ev::KillAfterWrite, Ev::KillNextDay};
    if (rng() % 40 == 0) {
        const Ev k = kills[rng() % 3];
        return w.possible(k) ? k : Ev::Kill;
    }
    Ev possible[static_cast<int>(Ev::Count)];
    int n = 0;
    for (int i = 0; i < static_cast<int>(Ev::Count); ++i) {
        const Ev e = static_cast<Ev>(i);
        if (e != Ev::Kill && e != Ev::KillAfterWrite && e != Ev::KillNextDay && w.possible(e)) possible[n++] = e;
    }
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
            ADD_FAILURE() << "shortest failing sequence: " << text(small) << "\n  " << run(kind, small) << "\n"
                          << trace(kind, small);
            break;
        }
    }
    std::printf("%s, seed %u: %ld random sequences of 30 events in %.1f s (%ld steps with the drains)\n",
                kindName(kind), GetParam().seed, ran, secondsSince(start), steps);
}

// Four runs of 25,000, so ctest spreads them over the cores: 100,000 sequences in all.
INSTANTIATE_TEST_SUITE_P(Seeds, MoneyMatterRandom,
                         ::testing::Values(RandomRun{Kind::Job, 4501}, RandomRun{Kind::Job, 4503},
                                           RandomRun{Kind::Order, 4502}, RandomRun{Kind::Order, 4504}),
                         [](const auto& info) {
                             return std::string(info.param.kind == Kind::Job ? "Job" : "Order") +
                                    std::to_string(info.param.seed);
                         });

#endif

}  // namespace
