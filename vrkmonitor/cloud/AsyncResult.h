#pragma once
// Blocking work whose result is handed back: through an async that runs work off the GUI thread
// and then done on it (dropped when its window is gone).
#include <functional>
#include <memory>
#include <optional>

using AsyncRunner = std::function<void(std::function<void()> work, std::function<void()> done)>;

template <class R, class W, class D>
void runForResult(const AsyncRunner& async, W work, D done)
{
    auto slot = std::make_shared<std::optional<R>>();
    async([slot, work = std::move(work)]() mutable { slot->emplace(work()); },
          [slot, done = std::move(done)]() mutable { done(std::move(**slot)); });
}
