/*
 * Runs a TCP responder on the given address that treats each accepted connection according to the
 * current Behaviour: Reply sends the set bytes, after an optional delay, and closes; Silent keeps
 * the connection open until the loop ends; any other behaviour closes it at once. The constructor
 * starts the loop thread only if listening succeeded, and the destructor sets m_stop, joins the
 * thread, then closes the listening socket. The reply, delay and behaviour are shared with the
 * setters under m_mutex.
 */
#include "FakeDiscoveryResponder.h"

#include <arpa/inet.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "LoopbackListener.h"

namespace fakes {

FakeDiscoveryResponder::FakeDiscoveryResponder(const std::string& address, int port) : m_address(address)
{
    // On failure m_listen stays negative and no thread starts, so nothing is ever accepted; the
    // destructor copes with both cases.
    m_listen = listenOn(address, port, m_port, 16);
    if (m_listen < 0) return;
    m_thread = std::thread([this] { loop(); });
}

FakeDiscoveryResponder::~FakeDiscoveryResponder()
{
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) ::close(m_listen);
}

std::string FakeDiscoveryResponder::boxReply(const std::string& runMode, const std::string& ip, const std::string& code)
{
    Json::Value v(Json::objectValue);
    v["run_mode"] = runMode;
    v["ip"] = ip;
    v["device_code"] = code;
    Json::StreamWriterBuilder w;
    // Empty indentation makes the writer emit the JSON on a single line.
    w["indentation"] = "";
    return Json::writeString(w, v);
}

void FakeDiscoveryResponder::setReply(const std::string& bytes, int delayMs)
{
    std::lock_guard lock(m_mutex);
    m_reply = bytes;
    m_delayMs = delayMs;
    // Setting a reply also switches the behaviour back to Reply.
    m_behaviour = Behaviour::Reply;
}

void FakeDiscoveryResponder::setBehaviour(Behaviour behaviour)
{
    std::lock_guard lock(m_mutex);
    m_behaviour = behaviour;
}

void FakeDiscoveryResponder::loop()
{
    // Silent connections are kept open until the fake ends, so the prober sees no reply at all.
    std::vector<int> held;
    while (!m_stop) {
        pollfd pfd{m_listen, POLLIN, 0};
        // The 20 ms poll timeout is how often m_stop is looked at while no one connects.
        if (::poll(&pfd, 1, 20) <= 0) continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++m_connections;
        std::string reply;
        int delay = 0;
        // The settings are copied under the lock, so the sleep and send below run without holding
        // the mutex.
        Behaviour behaviour;
        {
            std::lock_guard lock(m_mutex);
            reply = m_reply;
            delay = m_delayMs;
            behaviour = m_behaviour;
        }
        if (behaviour == Behaviour::Silent) {
            held.push_back(fd);
            continue;
        }
        if (behaviour == Behaviour::Reply) {
            // The delay blocks the single loop thread, so any later connection waits behind it.
            if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
    }
    // Held silent connections are closed only once the loop has stopped.
    for (int fd : held) ::close(fd);
}

}  // namespace fakes
