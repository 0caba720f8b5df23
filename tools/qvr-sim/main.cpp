// qvr-sim: the service, its log server and one print box on loopback, for hand runs of
// VrkMonitor and for scripts/run. Runs until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "Simulator.h"

namespace {

// Printed to stdout for --help and to stderr after a bad argument, with exit codes 0 and 2.
const char* const kUsage =
    "usage: qvr-sim [--config FILE] [--out DIR] [--fresh] [--login-polls N]\n"
    "Serves on loopback what VrkMonitor talks to: the service API (login), the log server and a\n"
    "print box with its discovery port and raw printer ports. Received print jobs are written to DIR.\n"
    "  --config FILE  the config.json VrkMonitor reads (default: config/config.json beside qvr-sim)\n"
    "  --out DIR      where received print jobs land and the service keeps its ledger (balances,\n"
    "                 orders, trades, jobs) across restarts (default: ./qvr-sim-jobs)\n"
    "  --fresh        sets the ledger of DIR aside (ledger.json.old) and starts as a new service\n"
    "  --login-polls N  a QR login is confirmed after N polls, about N seconds (default 3): a larger\n"
    "                 N leaves time to tick \"自动登录\" by hand\n"
    "  --help         this text\n"
    "Stops on SIGINT or SIGTERM.\n";

// config stays empty here because parse fills it from defaultConfig before reading any argument.
struct Options {
    std::string config;
    std::string out = "qvr-sim-jobs";
    bool fresh = false;
    size_t loginPolls = Simulator::kPendingPolls;
};

// Four digits at most reach stoul, so it cannot overflow; the bound then cuts that to 3600.
constexpr size_t kMaxLoginPolls = 3600;  // an hour of polls

// A whole number of polls within the bound; false otherwise.
bool readPolls(const std::string& text, size_t& polls)
{
    // The digit and length checks mean stoul never throws: "3601" passes them, becomes 3601 and is
    // refused by the bound.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    polls = std::stoul(text);
    return polls <= kMaxLoginPolls;
}

std::string defaultConfig()
{
    std::error_code ec;
    // On Linux this link names the running binary, so /opt/q/qvr-sim gives
    // /opt/q/config/config.json; when it cannot be read, ./config/config.json is used.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ((ec ? std::filesystem::path(".") : exe.parent_path()) / "config" / "config.json").string();
}

// 0: run; 1: --help shown; 2: bad arguments.
int parse(int argc, char** argv, Options& o)
{
    o.config = defaultConfig();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return 1;
        if (arg == "--fresh") {
            o.fresh = true;
            continue;
        }
        // An option that takes a value uses up the next argument; given as the last argument, it
        // falls through to the "missing value" report below.
        if ((arg == "--config" || arg == "--out") && i + 1 < argc) {
            (arg == "--config" ? o.config : o.out) = argv[++i];
            continue;
        }
        if (arg == "--login-polls" && i + 1 < argc) {
            if (readPolls(argv[++i], o.loginPolls)) continue;
            std::fprintf(stderr, "qvr-sim: --login-polls takes a whole number from 0 to %zu: %s\n", kMaxLoginPolls,
                         argv[i]);
            return 2;
        }
        // Tells a valued option with nothing after it apart from an option that is not known at
        // all.
        const bool valued = arg == "--config" || arg == "--out" || arg == "--login-polls";
        std::fprintf(stderr, "qvr-sim: %s: %s\n", valued ? "missing value" : "unknown option", arg.c_str());
        return 2;
    }
    return 0;
}

void print(const std::vector<std::string>& lines)
{
    for (const auto& line : lines) std::printf("%s\n", line.c_str());
    // Flushed after each batch, because stdout is fully buffered when it goes to a pipe and a
    // script reading it would otherwise see lines late.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    switch (parse(argc, argv, options)) {
        case 1:
            std::fputs(kUsage, stdout);
            return 0;
        case 2:
            std::fputs(kUsage, stderr);
            return 2;
        default:
            break;
    }
    // Blocked before any thread starts, so every thread inherits the mask and the signals
    // reach only the wait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);  // a reader of our output that went away is no reason to stop

    std::string error;
    const auto config = SimConfig::load(options.config, error);
    if (!config) {
        std::fprintf(stderr, "qvr-sim: %s\n", error.c_str());
        return 1;
    }
    Simulator sim(*config, options.out, options.fresh, options.loginPolls);
    if (!sim.start(error)) {
        std::fprintf(stderr, "qvr-sim: %s\n", error.c_str());
        return 1;
    }
    print({"qvr-sim: config " + options.config});
    print(sim.describe());
    print({"qvr-sim ready (stop with Ctrl-C or SIGTERM)"});

    // sigtimedwait returns -1 after each 200 ms without a signal, so the loop polls the simulator
    // five times a second until SIGINT or SIGTERM returns its number.
    const timespec tick{0, 200 * 1000 * 1000};
    int got = -1;
    while (got < 0) {
        got = sigtimedwait(&stopSignals, nullptr, &tick);
        // The poll also runs once after the signal arrives, so lines that came in just before
        // stopping are still printed.
        print(sim.poll());
    }
    print({std::string("qvr-sim: ") + strsignal(got) + ", stopping"});
    sim.stop();
    return 0;
}
