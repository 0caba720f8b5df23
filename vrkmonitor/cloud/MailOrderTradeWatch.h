#pragma once
// Mail orders of this user that no window shows: each is a money matter read back from its journal
// entry, driven at the start (resumed()) and now and then while the window runs (tick()). The
// matter decides everything: which trade is asked, when one is paid, expired or to claim, what the
// user is told and when its entry goes. A round carries out what it asks (paySee about a trade,
// journal writes) and hands back its boxes (Tell) and whether it needs its window again (Reopen);
// a box's id goes back to the matter through told() once the user has closed it.
#include <cstdint>
#include <string>
#include <vector>

#include "MailOrderJournal.h"
#include "ShareApi.h"

class MailOrderTradeWatch {
public:
    // The validity of a pay code: past it, a trade the service still calls unpaid is told and left.
    static constexpr int64_t kWatchSeconds = MoneyMatter::kCodeValiditySeconds;

    struct Verdict {
        MailOrderKept kept;                     // its matter as the round left it
        std::vector<MoneyMatter::Action> tells;  // boxes to show; each id goes back through told()
        bool reopen = false;                    // a trade of its closed window was paid: it needs the user
    };

    // A kept order that holds no matter is not watched.
    void add(MailOrderKept kept);
    bool empty() const { return m_trades.empty(); }
    const std::vector<MailOrderKept>& trades() const { return m_trades; }
    // Takes the matters of a round; one with nothing left to ask about and no box out leaves.
    void settle(const std::vector<Verdict>& verdicts);
    // The window took this matter over.
    void remove(const std::string& id);

    // Blocking, any thread: one round of each matter (atStart: as resumed after the program
    // ended), carrying out what it asks: paySee about its trades, journal writes.
    static std::vector<Verdict> ask(const std::vector<MailOrderKept>& trades, int64_t now, int timeoutMs,
                                    bool atStart = false);
    // Blocking, any thread: the user closed the boxes of these tells; the matter's entry follows.
    static Verdict told(const MailOrderKept& kept, const std::vector<std::string>& tellIds);

    // A paySee answer as the matter takes it: only paid is done; "not yet" and a refusal are the
    // service's no; anything else is no answer.
    static PayingAnswer::Outcome outcomeOf(PayState state);

private:
    std::vector<MailOrderKept> m_trades;
};
