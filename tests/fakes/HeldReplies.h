#pragma once
// Holds the answers of one path of a fake until the test lets them go: the handler installed
// there still does its work at once (an order is charged when the request arrives), then its
// reply waits for release(). A test that acts while a request is in flight (closes the window
// during the charge) knows it is, however slow the machine is. Going out of scope releases too,
// so a failed test never leaves a server thread waiting.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "FakeHttpServer.h"

namespace fakes {

class HeldReplies {
public:
    // The next `count` replies for the path are held; `change` (if any) then alters each, e.g. to
    // lose it after the hold.
    HeldReplies(FakeHttpServer& server, const std::string& path, size_t count = 1,
                std::function<void(Reply&)> change = nullptr)
        : m_gate(std::make_shared<Gate>())
    {
        m_gate->left = count;
        server.handle(path, [inner = server.handler(path), gate = m_gate, change](const RecordedRequest& request) {
            Reply reply = inner ? inner(request) : Reply::refused(404, "not found");
            std::unique_lock lock(gate->mutex);
            if (gate->left == 0) return reply;
            --gate->left;
            gate->changed.wait(lock, [&] { return gate->open; });
            if (change) change(reply);
            return reply;
        });
    }
    ~HeldReplies() { release(); }
    HeldReplies(const HeldReplies&) = delete;
    HeldReplies& operator=(const HeldReplies&) = delete;

    void release()
    {
        {
            std::lock_guard lock(m_gate->mutex);
            m_gate->open = true;
        }
        m_gate->changed.notify_all();
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        size_t left = 0;
        bool open = false;
    };
    std::shared_ptr<Gate> m_gate;
};

}  // namespace fakes
