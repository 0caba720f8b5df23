// A fake service answers on a server that may outlive it: when the service goes, a call of its
// handler still running is waited for, and a later request never reaches it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace {

using namespace std::chrono_literals;
using fakes::FakeHttpServer;
using fakes::RecordedRequest;
using fakes::Reply;

// Holds a handler inside its call until the test lets it go.
class Gate {
public:
    void enter()
    {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool waitEntered()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [this] { return m_entered; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// A service whose handler reads its own state after the gate opens.
class HeldService {
public:
    static constexpr const char* kPath = "/held";
    HeldService(FakeHttpServer& server, Gate& gate) : m_paths(server)
    {
        m_paths.handle(kPath, [this, &gate](const RecordedRequest&) {
            gate.enter();
            return Reply::text(m_word);
        });
    }

private:
    std::string m_word = "still here";
    fakes::ServedPaths m_paths;
};

std::string get(const FakeHttpServer& server, const std::string& path)
{
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(60, 0);
    auto reply = client.Get(path);
    return reply ? std::to_string(reply->status) + " " + reply->body : "no reply";
}

TEST(ServedPaths, AServiceGoesOnlyAfterItsRunningCallAndNoLaterRequestReachesIt)
{
    FakeHttpServer server;
    server.reply("/other", Reply::text("other"));
    Gate gate;
    auto service = std::make_unique<HeldService>(server, gate);
    // What the server took over from the service: a test's wrapper of its handler.
    server.handle(HeldService::kPath,
                  [inner = server.handler(HeldService::kPath)](const RecordedRequest& r) { return inner(r); });

    std::string answer;
    std::thread client([&] { answer = get(server, HeldService::kPath); });
    if (!gate.waitEntered()) {
        gate.open();
        client.join();
        FAIL() << "the request never reached the service: " << answer;
    }
    std::atomic<bool> gone{false};
    std::thread ender([&] {
        service.reset();
        gone = true;
    });
    // However long the ender runs, it cannot finish while the call is inside the service.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(gone) << "the service went while its handler ran";
    gate.open();
    ender.join();
    client.join();
    EXPECT_EQ(answer, "200 still here");

    // The server itself serves on, without the paths of the service that went.
    EXPECT_EQ(get(server, HeldService::kPath), "404 not found");
    EXPECT_EQ(get(server, "/other"), "200 other");
}

}  // namespace
