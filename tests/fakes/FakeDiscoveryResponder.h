#pragma once
// A print box's discovery port on one loopback address: every connection gets the scripted
// reply (by default the box's JSON object) and is closed. Bad variants: garbage, a JSON value that
// is not an object, silence (never answers), a slow reply, a close without a byte.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace fakes {

class FakeDiscoveryResponder {
public:
    enum class Behaviour { Reply, Silent, CloseAtOnce };

    FakeDiscoveryResponder(const std::string& address, int port);
    ~FakeDiscoveryResponder();
    FakeDiscoveryResponder(const FakeDiscoveryResponder&) = delete;
    FakeDiscoveryResponder& operator=(const FakeDiscoveryResponder&) = delete;

    bool ok() const { return m_listen >= 0; }
    int port() const { return m_port; }

    // The box's own reply: {"run_mode": runMode, "ip": ip, "device_code": code}.
    static std::string boxReply(const std::string& runMode, const std::string& ip, const std::string& code);

    void setReply(const std::string& bytes, int delayMs = 0);
    void setBehaviour(Behaviour behaviour);
    int connections() const { return m_connections; }

private:
    void loop();

    std::string m_address;
    int m_port = 0;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::string m_reply;
    int m_delayMs = 0;
    Behaviour m_behaviour = Behaviour::Reply;
    std::thread m_thread;
};

}  // namespace fakes
