#pragma once
// The answer of a commit step that moves no money (reading the accounts, asking about a trade).
// Dropped when the user left meanwhile, so nothing follows it; held while the user is asked
// whether to leave, and run once the user stays. A move that would start money (a new code, the
// order request) waits the same way, and runs its other way once the user left the commit.
#include <QtGlobal>
#include <functional>
#include <utility>

class PendingStep {
public:
    // next, to run with the step's answer unless a drop came between; it waits while held.
    // The owner must outlive the answer (the request's context is the owner's window).
    template <class A>
    std::function<void(A)> guard(std::function<void(A)> next)
    {
        return [this, generation = m_generation, next = std::move(next)](A answer) {
            if (generation != m_generation) {
                qInfo("the answer of a dropped commit step came; nothing follows it");
                return;
            }
            if (m_held) {
                qInfo("a commit step answered while the user is asked whether to leave; the commit waits");
                m_parked = [next, answer] { next(answer); };
                return;
            }
            next(answer);
        };
    }
    // A move: go, or instead once the commit was left (until rearm()); it waits while held.
    void move(std::function<void()> go, std::function<void()> instead)
    {
        if (m_left) return instead();
        if (m_held) {
            m_move = {std::move(go), std::move(instead)};
            return;
        }
        go();
    }
    // A new commit: its moves go.
    void rearm() { m_left = false; }
    void hold() { m_held = true; }
    // Lets a held answer (and move) go on.
    void release()
    {
        m_held = false;
        const std::function<void()> parked = std::move(m_parked);
        m_parked = nullptr;
        const auto move = std::move(m_move);
        m_move = {};
        if (parked) parked();
        if (move.first) move.first();
    }
    // Every answer guarded so far is dropped. left: the user left the commit, so a held move and
    // every move of it to come take their other way.
    void drop(bool left = false)
    {
        m_held = false;
        m_parked = nullptr;
        ++m_generation;
        m_left = m_left || left;
        const auto move = std::move(m_move);
        m_move = {};
        if (move.second) move.second();
    }

private:
    unsigned m_generation = 0;
    bool m_held = false;
    std::function<void()> m_parked;  // a held answer
    std::pair<std::function<void()>, std::function<void()>> m_move;  // a held move: go, instead
    bool m_left = false;
};
