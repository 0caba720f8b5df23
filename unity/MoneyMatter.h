#pragma once
// One money matter: a job of the per-job window, a mail order of cloudprint or an order of
// qvrdriver_qt, with every trade opened for it, its charge or order, and what the user decided.
// It is pure: no widgets, no I/O, no clock of its own. A window (or a watch) tells it what
// happened with one of the event calls below and carries out the actions it returns, in order.
//
// Its rules, held by its tests after every step:
// 1. At most one charge and one order per matter. A job prints once per charge; again only after
//    the user's Yes to "it may already have printed".
// 2. Every trade the service calls paid is used for this matter once, or told to the user, with
//    its number and amount, as a payment to claim; it is never offered for a second order or print.
// 3. Only the pay poll's success about THIS trade makes it paid: an answer naming another trade is
//    no answer; a state read back from the journal is not the service's word (it is asked first).
// 4. Every state the user can be left in has a way out (offers()) with words that say what is at
//    stake (words()), and a log line that keeps the order and trade numbers.
// 5. What is not settled is in the journal before anything moves: a code shows, a paying request
//    leaves or a print starts only after journalWritten() for the entry asked for just before it.
//    What is settled leaves the journal, and only once the user closed every box it told (told()).
//    A trade of a closed window stays watched (tick()) until paid or past its validity, then is
//    told once with number and amount. A trade the service called paid never expires.
// 6. Words tell the truth of the state: never "not printed" for a job that was being sent, never a
//    refund for a printed job, never "not used" for a trade that may have paid the charge.
// 7. A paid trade pays only the order it was made for (its basis: documents, amount, account).
// 8. A choice not in offers() does nothing; a charge read back is confirmed with the service
//    before it prints; a trade that stands in two entries is never used.
#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MoneyJournal.h"
#include "PayingAnswer.h"

class MoneyMatter {
public:
    enum class Kind {
        Job,    // a charge (confirmPrint) then a print
        Order,  // an order request, from the balance or with a paid trade
    };

    // What the service last said of a trade.
    enum class Heard {
        Shown,     // its code was shown; nothing asked yet (or its word was read back: ask first)
        NotYet,    // the poll said it is not paid (yet)
        Paid,      // the poll's success about this very trade
        NoAnswer,  // the poll settled nothing: it may be paid
    };

    // What became of a trade.
    enum class Use {
        Open,     // nothing yet: watched until paid or past its validity
        Used,     // it paid this matter's charge or order
        ToClaim,  // paid, and not used for this matter: told to the user as a payment to claim
        Expired,  // past its validity without being seen paid: told to the user
        // paid, and the charge was made by an answer that named no payment while it was open: it
        // may be what paid; told to the user with both numbers
        MaybeUsed,
    };

    struct Trade {
        std::string number;
        int64_t amountFen = -1;  // -1: not known
        int payType = 2;         // the service's pay type (2 WeChat, 3 Alipay)
        Heard heard = Heard::Shown;
        Use use = Use::Open;
        int64_t shownAt = 0;    // seconds since the epoch; its validity runs from here
        bool readBack = false;  // read from the journal and not asked since: not the service's word
        bool told = false;      // the user was told what became of it (a claim, an expiry)
        bool shared = false;    // it stands in another entry too: never used, told
        std::string basis;      // the order it was made for (orderChanged()): it pays no other
        // open when the charge or order was made by an answer that named no payment: found paid,
        // it may be what paid
        bool besideCharge = false;
        int askedBefore = 0;  // polls that may be on their way, sent before that charge (not kept)
        bool asking = false;       // a poll about it is on its way (not kept in the journal)
        bool lastAsk = false;      // its validity passed: asked until the service says not paid, then told
        int64_t askedAt = 0;       // when it was last asked by the matter (not kept)
    };

    enum class Charge {
        None,      // nothing asked of the service yet
        InFlight,  // the paying request (confirmPrint, the order request) is on its way
        NoAnswer,  // its answer settled nothing: it may have gone through
        Made,      // the service charged the job or made the order
        Refused,   // the service said no in its own words: nothing was charged
        Sending,   // job: charged, and the raw send begins or began: the printer may have it
        Printed,   // job: the printer took every byte
    };

    // The buttons a window offers for the state (offers()), and the user's answers (choose()).
    enum class Choice {
        Pay,          // the print / submit button (a window calls submit() for it)
        Retry,        // send the paying (or code) request again, with the same order or trade number; or print a
                      // charged job (a charge read back is confirmed with the service first)
        UsePayment,   // make the order or the charge with the paid trade
        PrintAgain,   // Yes to "it may already have printed"
        DontPrint,    // No to it
        OrderExists,  // the user checked: the order exists
        CheckLater,   // set the matter aside: it is told with its numbers and leaves the window
        Close,        // close the window (closeRequested())
        CloseAnyway,  // Yes to the close question
        Cancel,       // No to the close question, or the resend question
        Ok,           // the user read the words
    };

    // How a raw send ended.
    enum class SendEnd {
        Whole,      // the printer took every byte
        NoneTaken,  // not one byte left: it did not print
        Partial,    // it stopped after some bytes: it may have printed
    };

    struct Action {
        enum class Do {
            WriteEntry,   // put entry into the journal (off the GUI thread), then call journalWritten/Refused
            RemoveEntry,  // remove entry.id from the journal; the kept files of a job go with it
            AskTrade,     // ask the service about trade (paySee), then call pollAnswer(trade, ...)
            AskCode,      // ask the service for a new pay code of payType, then codeShown() or codeRefused()
            ShowCode,     // show the code of trade (the pay window)
            HideCode,     // close the pay window: its trade is no longer to be paid there
            SendPaying,  // send the paying request for order (job) with trade (empty: the balance); then payingAnswer()
            Print,       // start the raw send of the job; then sendEnded()
            Say,         // show words in the window (the first event's, then when they change; words() has them)
            Tell,        // show words in a box even when the window is closed (a claim, an expiry, a set-aside)
            Offer,       // offer choices, the window's buttons (likewise; offers() has them)
            Log,         // one log line; it keeps the order and trade numbers
            Close,       // the window may close now
            Reopen,      // the matter needs the user again (a trade of a closed window was paid): open its window
        };
        Do what;
        std::string trade;
        std::string order;
        int payType = 0;
        std::string words;
        std::vector<Choice> choices;
        MoneyJournal::Entry entry;
        // Tell: handed back to told() once the user closed the box; until then the entry stays
        // and a start tells it again.
        std::string tellId;
    };
    using Actions = std::vector<Action>;

    // A code's validity: a trade not seen paid by then is told and no longer watched.
    static constexpr int64_t kCodeValiditySeconds = 2 * 60 * 60;
    // Past it, a trade the service does not answer about is asked this long before it is told.
    static constexpr int64_t kLastAskSeconds = 10 * 60;
    // A poll is answered or given up within this long: an ask made this long after a code's end
    // is the first whose "not yet" no poll sent before the end can stand for.
    static constexpr int64_t kPollAnswerSeconds = 60;
    // Trades one matter keeps; a code asked beyond them is refused with words.
    static constexpr size_t kMaxTrades = 16;
    // A watch asks an open trade once in this long (dueToAsk()).
    static constexpr int64_t kAskEverySeconds = 60;

    // A fresh matter. id is the journal entry's id (MoneyJournal::newId()); program one of
    // MoneyJournal's program names; order the job's order number (confirmPrint's), empty for an order.
    MoneyMatter(Kind kind, std::string id, std::string program, std::string user, std::string order = {});

    // The window's own part of the entry (its choices, its job), kept under the entry's resume
    // beside the matter's member; its members are the window's, except "matter".
    void setPayload(const Json::Value& payload);
    const Json::Value& payload() const { return m_payload; }

    // ---- events ----
    // The print / submit button. payType 1 pays from the balance, 2 or 3 by a pay code;
    // amountFen is what the window priced (-1: not known).
    Actions submit(int payType, int64_t amountFen);
    // The service gave a pay code (after AskCode).
    Actions codeShown(const std::string& trade, int64_t amountFen, int payType, int64_t now);
    // The service said no to the code request in its own words (after AskCode): nothing was opened.
    Actions codeRefused(const std::string& why);
    // The code request's answer settled nothing (cut, lost, not the service's JSON). A job's code
    // request may charge it: it is in doubt, with "重试" on the same order; an order's opened nothing.
    Actions codeLost(const std::string& why);
    // The service answered the code request by charging the job outright (a paid trade of the
    // account or the balance paid it; the answer names neither): it is charged, and prints. A
    // trade open then and found paid later is told as one that may have paid it.
    Actions chargedForCode();
    // The answer of a pay poll about trade, read with PayingAnswer::paidTrade(trade): Done is
    // paid, Refused not yet, Unknown no answer. named: the trade the answer named, if any; an
    // answer that names another trade is no answer.
    Actions pollAnswer(const std::string& trade, PayingAnswer::Outcome outcome, const std::string& named = {});
    // The pay window was closed (by the user or by the window): its trade is asked once more and
    // stays watched.
    Actions payWindowClosed();
    // The answer of the paying request. order: the order number the service gave (an order's id).
    Actions payingAnswer(PayingAnswer::Outcome outcome, const std::string& order = {}, const std::string& why = {});
    // The raw send of a job ended. Also heard by a matter read back in Sending and not resumed
    // (the send step reads the entry of the job it sends).
    Actions sendEnded(SendEnd end);
    // Time passes: open trades are asked about, trades past their validity are told.
    Actions tick(int64_t now);
    // The matter was read back (fromEntry) at a start after the program ended: what it needs now.
    // Every box told and not closed before the end is told again.
    Actions resumed(int64_t now);
    // The last WriteEntry is in the journal: what waited for it may move.
    Actions journalWritten();
    // The last WriteEntry was refused: nothing moves; the words name the cause.
    Actions journalRefused(MoneyJournal::Fault fault);
    // The user wants to close the window.
    Actions closeRequested();
    // The user's answer or button. A choice not in offers() does nothing but a log line.
    Actions choose(Choice choice);
    // The user closed the box of the Tell with this id: what it told may now leave the journal.
    Actions told(const std::string& tellId);
    // A window shows the matter again (a job or order reopened at a start): offers() are the
    // user's again. A matter read back stays windowless until then.
    Actions windowOpened();
    // The order now is this one: basis is the window's text of its documents, amount and account.
    // A trade made for another basis is never used for it: open, it stays watched and the user is
    // told; paid, it is told as a payment to claim. Ignored while orderFixed(). order: a job's new
    // order number (the price's), taken when it is a service number; empty keeps the one it has.
    Actions orderChanged(const std::string& basis, int64_t amountFen, const std::string& order = {});
    // The trade stands in another entry of the journal too (tradesInSeveral()): never used, told.
    Actions sharedTrade(const std::string& trade);
    // A job that can print no more (its kept files are gone): nothing more is done for its charge,
    // which is told with its numbers; a paid trade not used is told to claim; an open one stays
    // watched and is told once paid.
    Actions jobLost();

    // ---- state ----
    Kind kind() const { return m_kind; }
    const std::string& id() const { return m_id; }
    const std::string& program() const { return m_program; }
    const std::string& user() const { return m_user; }
    const std::string& order() const { return m_order; }
    Charge charge() const { return m_charge; }
    // The trade the paying request was sent with (empty: the balance, or none sent).
    const std::string& chargeTrade() const { return m_chargeTrade; }
    int64_t amountFen() const { return m_amountFen; }
    const std::vector<Trade>& trades() const { return m_trades; }
    const Trade* trade(const std::string& number) const;
    // Paid trades told (or to be told) as payments to claim.
    std::vector<Trade> claims() const;
    // Open trades still asked about by tick().
    std::vector<std::string> watched() const;
    // The job may have printed (a send that began and did not end whole): printing again needs a Yes.
    bool mayHavePrinted() const { return m_mayHavePrinted; }
    // Prints the user allowed beyond the first (each a Yes to "it may already have printed").
    int printsAllowed() const { return m_printsAllowed; }
    // The user set the matter aside ("I will check later"): it left its window and is told at the next start.
    bool setAside() const { return m_setAside; }
    bool windowClosed() const { return m_windowClosed; }
    // The close question is open: offers() are its answers.
    bool asking() const { return m_question != Question::None; }
    // Nothing is left: the entry is gone (or was never needed) and nothing is watched.
    bool settled() const;
    // Something is owed either way (a trade open or paid, a charge or order not done): the window
    // shows words and a way out, and the entry stays.
    // A box still open (tellsOut()) is not at stake: it keeps the entry only.
    bool atStake() const;
    // What the window shows now, and the buttons it offers; every state but a request on its way
    // has a way out.
    std::string words() const;
    std::vector<Choice> offers() const;
    // A request is on its way (a paying request, a write the money waits for): the window waits.
    bool waiting() const;
    // Money may have moved for this order: its documents, amount and account stay as they are.
    bool orderFixed() const;
    // Whether an open trade is due to be asked by a watch now (not asked for kAskEverySeconds).
    bool dueToAsk(int64_t now) const;
    // Whether the trade may still be told as expired: never once the service called it paid.
    bool mayExpire(const std::string& trade) const;
    // The user is needed in a window: a charge in doubt, or made and not printed, or a paid trade
    // that may pay it. Open trades alone are watched without one; a matter ended or set aside is
    // only told.
    bool needsWindow() const;
    // The job can print no more (jobLost()).
    bool jobIsLost() const { return m_jobLost; }
    // The note of a window reopened on this matter at a start (what happened the last time).
    std::string reopenedWords() const;
    // Read back at a start (after resumed()): a window should show it now. It was in one when the
    // program ended, or its paying request or an open trade's payment is of unknown outcome.
    // False for a matter only watched (its window was closed), set aside, or settled but for a box.
    bool showsAtStart() const;
    // Tells handed out and not closed yet.
    const std::vector<std::string>& tellsOut() const { return m_tellsOut; }
    // Everything the matter is made of, in one text, its times as ages at now (ages past what any
    // rule looks at are one): two matters with the same key act alike from here on. A test's set
    // of the states it has seen goes by it, so a member added to the class goes in here too.
    std::string stateKey(int64_t now) const;

    // ---- the journal entry ----
    // The entry as the matter now stands. Its state, order, trade and amount read as entries
    // written before; its resume holds the payload and the matter under "matter".
    MoneyJournal::Entry toEntry() const;
    // The matter of an entry. Entries without a "matter" member (older ones) are read from their
    // state and the members their window kept. Nothing read back counts as the service's word.
    // nullopt, with why, for an entry that holds no matter (a notice, an odd trade number).
    static std::optional<MoneyMatter> fromEntry(const MoneyJournal::Entry& entry, std::string* why = nullptr);
    // The trades that stand in more than one of these entries (read at a start): each matter
    // that holds one hears sharedTrade() before anything else.
    static std::vector<std::string> tradesInSeveral(const std::vector<MoneyJournal::Entry>& entries);

    static const char* name(Charge charge);
    static const char* name(Heard heard);
    static const char* name(Use use);
    static const char* name(Choice choice);
    // The button text of a choice for this matter's kind.
    std::string label(Choice choice) const;
    // One line: id, program, charge, order and every trade with its state and amount.
    std::string describe() const;

private:
    enum class Question { None, Close };
    // A move that waits for the journal.
    enum class Move { None, ShowCode, SendPaying, Print, AskCode };

    static Action act(Action::Do what);
    Trade* find(const std::string& number);
    bool open(const Trade& t) const;
    bool awaitingShow(const Trade& t) const;
    bool usable(const Trade& t) const;
    Trade* usableTrade();
    const Trade* usableTrade() const;
    bool chargeDone() const;
    bool settledNow() const;
    bool owing() const;
    bool idempotentRetry() const;
    void sync(const std::string& described);
    std::string entryKey(const std::string& described) const;
    void write(Move move, const std::string& trade);
    void moveNow();
    void sendWith(const std::string& trade);
    void requestCode(int payType);
    void confirmCharge();
    void answerToCode();
    void startPrint();
    void afterPaid(Trade& t);
    void claim(Trade& t);
    void expire(Trade& t);
    void continueSubmit();
    Actions finish(const std::string& what);
    void push(Action&& a);
    void pushJournal(Action&& a);
    void redraw();
    std::string viewKey(const std::string& described) const;
    void ask(Trade& t);
    void askOpen();
    void watch(int64_t now);
    void endByUser(Choice choice);
    void park(bool byClose);
    void maybeUsed(Trade& t);
    void madeUnnamed();
    void settleBeside();
    void tellOut(const std::string& id);
    void pushTell(const std::string& id, bool atStart);
    std::string tellWords(const std::string& id, bool atStart) const;
    std::string claimWords(const Trade& t) const;
    std::string asideWords(bool atStart) const;
    std::string lostWords() const;
    std::string tradeText(const Trade& t) const;
    std::string amountText(int64_t fen, bool byTrade) const;
    std::string numbersText() const;
    std::string closeWords() const;
    std::string stateWords() const;
    MoneyJournal::State journalState() const;
    Json::Value matterJson() const;
    bool readMatterJson(const Json::Value& j, std::string* why);
    bool knownTell(const std::string& id) const;
    bool readOlderEntry(const MoneyJournal::Entry& e, std::string* why);

    Kind m_kind;
    std::string m_id, m_program, m_user, m_order;
    Json::Value m_payload{Json::objectValue};
    int64_t m_when = 0;
    Charge m_charge = Charge::None;
    Charge m_chargeBefore = Charge::None;  // what a refused write returns to
    std::string m_chargeTrade;
    std::string m_tradeBefore;
    int64_t m_amountFen = -1;
    std::vector<Trade> m_trades;
    bool m_mayHavePrinted = false;
    bool m_printing = false;     // a Print went out and its send has not ended
    bool m_sendReadBack = false;  // read back in Sending, not resumed: the send may still be running
    bool m_printUnsure = false;  // the user ended a job that may have printed
    int m_printsAllowed = 0;
    bool m_userEnded = false;  // the user took a way out: nothing more is done for the charge
    bool m_jobLost = false;    // the job's files are gone: nothing more is done for the charge
    bool m_setAside = false;
    bool m_asideByClose = false;  // set aside by closing the window, not by "稍后再查"
    bool m_parked = false;  // set aside and not told again at a start yet: its entry stays
    bool m_windowClosed = false;
    bool m_confirmFirst = false;  // a charge read back: confirmed with the service before it prints
    bool m_confirming = false;    // that confirm is on its way
    bool m_pendingNew = false;    // the code waiting for the journal is a new trade
    int m_codePayType = 0;        // a job's code request on its way or in doubt: its pay type
    std::string m_basis;          // the order as the window last described it (orderChanged())
    std::vector<std::string> m_tellsOut;  // tells whose box is not closed yet
    int64_t m_now = 0;                    // the latest time an event brought
    bool m_payWindowOpen = false;
    bool m_entryWritten = false;  // the journal holds (or is asked to hold) an entry of this matter
    std::string m_lastKey;        // what the entry last asked for was made of (sync()); empty: write it
    Question m_question = Question::None;
    Move m_pending = Move::None;
    std::string m_pendingTrade;          // the code to show, the trade to pay with
    int m_writesOut = 0;                 // WriteEntry actions not answered yet
    std::optional<int> m_submitPayType;  // a submit going on: asking open trades, or a code
    bool m_submitAsked = false;          // the open trades were asked for this submit
    bool m_awaitingCode = false;
    std::string m_refusal;  // the service's words of the last refusal
    std::string m_fault;    // why the journal refused, for the words
    Actions m_out;          // what the event being handled has to do so far
    bool m_drawn = false;   // Say and Offer went out once: later ones only when they change
    std::string m_said;
    std::vector<Choice> m_offered;
    std::string m_viewKey;  // what they were made from
};
