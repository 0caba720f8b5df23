// hold-relay: for hand runs, a relay on 127.0.0.1 in front of the simulator's service that
// passes every request on at once (so it takes effect there) and, while holding is on, keeps the
// answer of one path back for a while: the client sees its request go out and no answer come.
// SIGUSR1 turns holding on and off.
//
//   hold-relay LISTEN_PORT UPSTREAM_URL PATH [HOLD_MS] [on|off]
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_holding{false};

void toggle(int)
{
    g_holding = !g_holding;
}

void relay(const std::string& upstreamUrl, const std::string& heldPath, int holdMs, const httplib::Request& in,
           httplib::Response& out)
{
    httplib::Request req;
    req.method = in.method;
    req.path = in.target;
    req.body = in.body;
    for (const auto& [name, value] : in.headers)
        if (name != "Host" && name != "Content-Length" && name != "REMOTE_ADDR" && name != "REMOTE_PORT" &&
            name != "LOCAL_ADDR" && name != "LOCAL_PORT")
            req.headers.emplace(name, value);
    httplib::Client upstream(upstreamUrl);  // one a request: the handlers run side by side
    upstream.set_read_timeout(30, 0);
    const auto result = upstream.send(req);
    if (!result) {
        out.status = 502;
        return;
    }
    out.status = result->status;
    out.body = result->body;
    const std::string type = result->get_header_value("Content-Type");
    out.set_header("Content-Type", type.empty() ? "application/json" : type);
    if (in.path == heldPath && g_holding) {
        std::printf("holding the answer to %s for %d ms\n", in.target.c_str(), holdMs);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: hold-relay LISTEN_PORT UPSTREAM_URL PATH [HOLD_MS] [on|off]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const std::string heldPath = argv[3];
    const int holdMs = argc > 4 ? std::atoi(argv[4]) : 60000;
    g_holding = argc > 5 && std::string(argv[5]) == "on";
    std::signal(SIGUSR1, toggle);
    const std::string upstream = argv[2];
    httplib::Server server;
    const auto handler = [&](const httplib::Request& in, httplib::Response& out) {
        relay(upstream, heldPath, holdMs, in, out);
    };
    server.Get(".*", handler);
    server.Post(".*", handler);
    std::printf("hold-relay on 127.0.0.1:%d -> %s, holding %s: %s\n", port, argv[2], heldPath.c_str(),
                g_holding ? "on" : "off");
    std::fflush(stdout);
    return server.listen("127.0.0.1", port) ? 0 : 1;
}
