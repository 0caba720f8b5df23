// The money matter in its world, driven by the input: the first byte picks the kind (bit 0: an
// order, else a job); every later byte is an event (its value modulo the events' number, see Ev in
// MoneyMatterWorld.h); one that cannot happen then is passed over. After the last one everything
// is answered and the clock runs past every code (drain()). The world checks its rules after every
// step, against the service's ledger and what the user was shown; a broken one ends the run with
// the sequence that broke it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MoneyMatterWorld.h"

using namespace mattertest;

namespace {

// Long inputs say nothing more than short ones and slow the run: a sequence is cut here.
constexpr size_t kMaxEvents = 64;

[[noreturn]] void broke(const World& w, const std::string& sequence)
{
    std::fprintf(stderr, "rule broken: %s\n  sequence: %s\n  matter: %s\n", w.failure().c_str(), sequence.c_str(),
                 w.matter() ? w.matter()->describe().c_str() : "(none)");
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    World w(data[0] & 1 ? MoneyMatter::Kind::Order : MoneyMatter::Kind::Job);
    std::string sequence;
    for (size_t i = 1; i < size && i <= kMaxEvents && w.matter(); ++i) {
        const Ev e = static_cast<Ev>(data[i] % static_cast<unsigned>(Ev::Count));
        if (!w.step(e)) continue;
        sequence += std::string(sequence.empty() ? "" : " ") + evName(e);
        if (!w.failure().empty()) broke(w, sequence);
    }
    if (!w.drain()) broke(w, sequence + " (then drained)");
    return 0;
}
