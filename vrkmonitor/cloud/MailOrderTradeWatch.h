#pragma once
// Mail orders a former run left with a QR trade: each is a money matter read back from its journal
// entry, asked about at the start and now and then while the window runs. The matter decides:
// only paySee code 0 about the trade itself makes it paid (a "paid" naming another trade is no
// answer, a state read from the journal is asked first); a code past its validity is asked once
// more and then told with its number and amount. The journal follows each answer (written off the
// GUI thread); an entry told to the user leaves once the user has read it.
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
        MailOrderKept kept;  // as the round left it (state and matter)
        PayState state = PayState::Unknown;  // the service's last word about its trade this round
        bool expired = false;  // told as past its validity: no longer watched
        std::string told;      // what the user is to be told ("" none); its entry leaves once read
    };

    // A kept order that holds no matter is not watched.
    void add(MailOrderKept kept);
    bool empty() const { return m_trades.empty(); }
    const std::vector<MailOrderKept>& trades() const { return m_trades; }
    // Takes the answers of a round: the paid and the told ones leave the watch, the others keep
    // what their matter now knows.
    void settle(const std::vector<Verdict>& verdicts);
    // The window took this trade over.
    void remove(const std::string& id);

    // Blocking, any thread: one round of each matter (atStart: as resumed after the program
    // ended), carrying out what it asks: paySee about its trade, journal writes.
    static std::vector<Verdict> ask(const std::vector<MailOrderKept>& trades, int64_t now, int timeoutMs,
                                    bool atStart = false);

    // A paySee answer as the matter takes it: only paid is done; "not yet" and a refusal are the
    // service's no; anything else is no answer.
    static PayingAnswer::Outcome outcomeOf(PayState state);

private:
    std::vector<MailOrderKept> m_trades;
};
