#pragma once
// The mail-order window's entry in the money journal: written before the order request leaves or
// the QR code shows, updated with each answer, removed once the matter is settled and the user saw
// it. What the entry keeps is what finishing the order needs after any end of the program: the
// order body, the uploaded document, the amount and pay method, the trade, and the texts the window
// shows while it is locked. The user's token is never kept: a resumed window uses the new login's.
#include <optional>
#include <string>
#include <vector>

#include "MailOrderSubmit.h"
#include "MoneyJournal.h"

// What the locked window shows of a kept order.
struct MailOrderKeptView {
    std::string address, merchant, account;
    MailOrderOptions options;  // the file, the pages and copies, and the print options
    static MailOrderKeptView of(const MailOrderController& c);
    Json::Value toJson() const;
    static MailOrderKeptView fromJson(const Json::Value& v);
};

// An order read back from the journal.
struct MailOrderKept {
    std::string id;
    MoneyJournal::State state = MoneyJournal::State::InFlight;
    MailOrderPlan plan;  // user and base URL are the resuming login's
    std::string documentId;
    std::string trade;  // the QR trade, when there is one
    MailOrderKeptView view;
    int64_t when = 0;   // when the entry was first written (seconds since the epoch)
};

class MailOrderJournal {
public:
    explicit MailOrderJournal(std::string path = MoneyJournal::defaultPath());

    // Writes the entry for this order as it now stands; false when it could not be written (the
    // money must not move then). The first call takes a fresh id.
    bool record(MoneyJournal::State state, const MailOrderPlan& plan, const std::string& documentId,
                const std::string& trade, const MailOrderKeptView& view, const std::string& orderId = {});
    // The same in two steps, so the write can wait for the journal's lock off the GUI thread: the
    // entry (taking the id), then a copy of the journal puts it on any thread, and noted() takes
    // the outcome back.
    MoneyJournal::Entry entryFor(MoneyJournal::State state, const MailOrderPlan& plan, const std::string& documentId,
                                 const std::string& trade, const MailOrderKeptView& view,
                                 const std::string& orderId = {});
    MoneyJournal journal() const { return m_journal; }
    bool noted(const MoneyJournal::Entry& entry, MoneyJournal::Written written);
    // The order is settled: the entry goes.
    void settle();
    // Takes over a kept entry, so later records replace it.
    void adopt(const std::string& id) { m_id = id; }
    bool open() const { return !m_id.empty(); }

    struct Start {
        std::vector<MailOrderKept> orders;       // to resume, oldest first
        std::vector<MoneyJournal::Entry> notices;  // only to be told
        bool damaged = false;
        std::string damagedText;  // what to tell when damaged
        MoneyJournal::Fault fault = MoneyJournal::Fault::None;  // not read: busy or no lock
    };
    // This user's entries of the mail-order window.
    Start entriesOf(const UserInfo& user, const std::string& baseUrl);
    // Removes entries by id (notices once read, a trade told and given up).
    void remove(const std::string& id);
    // A kept QR trade the service now calls paid: from now on it resumes as paid.
    bool markPaid(const std::string& id);
    // Why the last record() failed, in words for the user.
    const std::string& faultWords() const { return m_faultWords; }

    static Json::Value resumeOf(const MailOrderPlan& plan, const std::string& documentId, const MailOrderKeptView& view);
    // The kept order, or nothing when the entry does not hold one.
    static std::optional<MailOrderKept> read(const MoneyJournal::Entry& entry, const UserInfo& user,
                                             const std::string& baseUrl);
    // For the log and the notice.
    static std::string whatOf(MoneyJournal::State state, int payType);

private:
    MoneyJournal m_journal;
    std::string m_id;
    std::string m_faultWords;
};
