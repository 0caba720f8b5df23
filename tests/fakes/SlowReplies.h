#pragma once
// Slows the answers of one path of a fake: the handler installed there still does its work at
// once (an order is charged when the request arrives), but the reply leaves only after a delay.
// A client whose time-out is shorter sees no answer for a request that took effect.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "FakeHttpServer.h"

namespace fakes {

// The next `count` replies for the path are held for `delay`; later ones go at once.
inline void slowReplies(FakeHttpServer& server, const std::string& path, size_t count,
                        std::chrono::milliseconds delay)
{
    auto left = std::make_shared<std::atomic<size_t>>(count);
    server.handle(path, [inner = server.handler(path), left, delay](const RecordedRequest& request) {
        Reply reply = inner ? inner(request) : Reply::refused(404, "not found");
        size_t n = left->load();
        while (n > 0 && !left->compare_exchange_weak(n, n - 1)) {
        }
        if (n > 0) reply.delay += delay;
        return reply;
    });
}

// The nth reply for the path (counting from 1) is held for `delay`; the others go at once.
inline void slowReplyAt(FakeHttpServer& server, const std::string& path, size_t nth, std::chrono::milliseconds delay)
{
    auto seen = std::make_shared<std::atomic<size_t>>(0);
    server.handle(path, [inner = server.handler(path), seen, nth, delay](const RecordedRequest& request) {
        Reply reply = inner ? inner(request) : Reply::refused(404, "not found");
        if (++*seen == nth) reply.delay += delay;
        return reply;
    });
}

}  // namespace fakes
