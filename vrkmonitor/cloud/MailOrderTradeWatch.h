#pragma once
// QR trades of the mail-order window whose code was shown and that no poll has found paid, and
// trades the journal calls paid, which are asked about before they pay for an order. Only paySee
// code 0 about the trade itself settles one: every other answer means "not yet", as the user may
// still pay on the phone. So each stays in the money journal and is asked about at each start and now and then
// while the window runs; paid, it resumes as paid. Once its code can no longer be paid the user
// is told its number and amount, and it leaves.
#include <cstdint>
#include <string>
#include <vector>

#include "MailOrderJournal.h"
#include "ShareApi.h"

class MailOrderTradeWatch {
public:
    // A pay code is valid for two hours after it was issued; an hour more covers a payment the
    // service settles late. Past that, a trade no poll found paid is given up (and told).
    static constexpr int64_t kWatchSeconds = 3 * 3600;

    struct Verdict {
        MailOrderKept kept;
        PayState state = PayState::Unknown;
        bool expired = false;  // past kWatchSeconds and not paid: tell and forget
    };

    void add(MailOrderKept kept) { m_trades.push_back(std::move(kept)); }
    bool empty() const { return m_trades.empty(); }
    const std::vector<MailOrderKept>& trades() const { return m_trades; }
    // Takes the answers of a round: the paid and the expired ones leave the watch.
    void settle(const std::vector<Verdict>& verdicts);
    // The window took this trade over.
    void remove(const std::string& id);

    // Blocking, any thread: asks the service once about each trade; a paid one is marked paid in
    // the journal before it is handed back, so a kill now resumes it as paid.
    static std::vector<Verdict> ask(const std::vector<MailOrderKept>& trades, int64_t now, int timeoutMs);
    // What the user is told about a trade given up.
    static std::string givenUpText(const MailOrderKept& kept);

private:
    std::vector<MailOrderKept> m_trades;
};
