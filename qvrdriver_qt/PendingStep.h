#pragma once
// The answer of a commit step that moves no money (reading the accounts, asking about a trade).
// Dropped when the user left meanwhile, so nothing follows it; held while the user is asked
// whether to leave, and run once the user stays.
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
    void hold() { m_held = true; }
    // Lets a held answer go on.
    void release()
    {
        m_held = false;
        const std::function<void()> parked = std::move(m_parked);
        m_parked = nullptr;
        if (parked) parked();
    }
    // Every answer guarded so far is dropped.
    void drop()
    {
        m_held = false;
        m_parked = nullptr;
        ++m_generation;
    }

private:
    unsigned m_generation = 0;
    bool m_held = false;
    std::function<void()> m_parked;  // a held answer
};
