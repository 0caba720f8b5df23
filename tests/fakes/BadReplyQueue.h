#pragma once
// Bad replies queued per path, served in order before a fake endpoint answers normally again.
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHttpServer.h"

namespace fakes {

class BadReplyQueue {
public:
    void queue(const std::string& path, std::vector<Reply> replies)
    {
        std::lock_guard lock(m_mutex);
        for (auto& r : replies) m_bad[path].push_back(std::move(r));
    }
    // The next bad reply for the path, if one is queued.
    bool take(const std::string& path, Reply& reply)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_bad.find(path);
        if (it == m_bad.end() || it->second.empty()) return false;
        reply = std::move(it->second.front());
        it->second.pop_front();
        return true;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, std::deque<Reply>> m_bad;
};

}  // namespace fakes
