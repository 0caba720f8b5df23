// The push server on loopback, hostile for a while: it floods every connection with pings
// (never reading the pongs, or reading them), sends each 40 MiB of pings in one write and reads
// nothing meanwhile, or answers the upgrade with a head that never ends.
// Then it behaves, drops every connection, waits for a new login, pushes one conversion result to it and says so on
// stdout, and serves on until SIGINT or SIGTERM.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "FakePushServer.h"

namespace {

using fakes::FakePushServer;
using Flood = FakePushServer::PingFlood;

constexpr size_t kBurstBytes = size_t{40} << 20;

volatile sig_atomic_t g_stop = 0;

void onSignal(int)
{
    g_stop = 1;
}

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int usage()
{
    std::fputs("usage: push-flood-server PORT KEY pings|pings-read|burst|handshake SECONDS\n", stderr);
    return 2;
}

// Sleeps in short steps so a signal ends the wait.
bool waitSeconds(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!g_stop && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !g_stop;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) return usage();
    const int port = std::atoi(argv[1]);
    const std::string mode = argv[3];
    const double seconds = std::atof(argv[4]);
    if (mode != "pings" && mode != "pings-read" && mode != "burst" && mode != "handshake") return usage();
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    FakePushServer server(argv[2], port);
    if (mode == "handshake") server.endlessHandshake(true);
    else if (mode == "burst") server.burstPings(kBurstBytes);
    else server.floodPings(mode == "pings" ? Flood::Unread : Flood::WhileReading);
    say("ready on " + server.url() + ", " + mode + " for " + argv[4] + " s");
    if (!waitSeconds(seconds)) return 0;
    server.endlessHandshake(false);
    server.burstPings(0);
    server.floodPings(Flood::Off);
    // What is connected now may have logged in during the flood: the program must come back.
    server.dropAll();
    if (!waitSeconds(0.5)) return 0;
    const size_t before = server.logins().size();
    say("flood over after " + std::to_string(server.connections()) + " connections; most bytes one took: pings " +
        std::to_string(server.mostPingBytesTaken()) + ", handshake " + std::to_string(server.mostHandshakeBytesTaken()));
    while (!g_stop && server.logins().size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (g_stop) return 0;
    say("logged in again: " + std::string(server.logins().back().valid ? "valid" : "invalid") + " sign");
    say("pushed to " + std::to_string(server.pushConvert("bench-doc-1", "5")) + " connection(s)");
    while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.stop();
    return 0;
}
