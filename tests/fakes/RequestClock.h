#pragma once
// A clock for a client under test on which every request a fake has received took `step`: a
// load's deadline passes after so many requests, however fast or busy the machine is.
#include <chrono>
#include <functional>

#include "FakeHttpServer.h"

namespace fakes {

inline std::function<std::chrono::steady_clock::time_point()> requestClock(const FakeHttpServer& server,
                                                                           std::chrono::milliseconds step)
{
    const auto start = std::chrono::steady_clock::now();
    return [&server, start, step] { return start + step * server.requests().size(); };
}

}  // namespace fakes
