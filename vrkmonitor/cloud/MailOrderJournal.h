#pragma once
// The mail-order window's entry in the money journal: written before the order request leaves or
// the QR code shows, updated with each answer, removed once the matter is settled and the user saw
// it. What the entry keeps is what finishing the order needs after any end of the program: the
// order body, the uploaded document, the amount and pay method, the trade, and the texts the window
// shows while it is locked. The user's token is never kept: a resumed window uses the new login's.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MailOrderSubmit.h"
#include "MoneyJournal.h"
#include "MoneyMatter.h"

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
    std::optional<MoneyMatter> matter;  // the entry read back as every program reads it
    std::vector<std::string> shared;     // its trades that stand in another entry too (never used)
};

class MailOrderJournal {
public:
    explicit MailOrderJournal(std::string path = MoneyJournal::defaultPath());

    // Blocking writes made on the GUI thread and run on any other (the journal's lock is waited
    // for there). The writes of one order take effect in the order they were made: one that
    // starts after a later one was written is skipped, as the journal already says more. A
    // failure is logged by the task.
    using Task = std::function<MoneyJournal::Written()>;
    Task put(MoneyJournal::Entry entry);
    // A write that takes its place in the order now and gets its entry when it runs (once the
    // trade is known).
    using EntryTask = std::function<MoneyJournal::Written(const MoneyJournal::Entry&)>;
    EntryTask putLater();
    // The order is settled: a task that removes its entry.
    Task settle();
    // Takes over a kept entry, so later records replace it.
    void adopt(const std::string& id) { m_id = id; }

    struct Start {
        std::vector<MailOrderKept> orders;       // matters to resume, oldest first
        std::vector<MoneyJournal::Entry> notices;  // only to be told: they hold no matter
        bool damaged = false;
        std::string damagedText;  // what to tell when damaged
        MoneyJournal::Fault fault = MoneyJournal::Fault::None;  // not read: busy or no lock
    };
    // This user's entries of the mail-order window.
    Start entriesOf(const UserInfo& user, const std::string& baseUrl);
    // Removes entries by id (notices once read, a trade told and given up).
    void remove(const std::string& id);

    static Json::Value resumeOf(const MailOrderPlan& plan, const std::string& documentId, const MailOrderKeptView& view);
    // The kept order, or nothing when the entry does not hold one.
    static std::optional<MailOrderKept> read(const MoneyJournal::Entry& entry, const UserInfo& user,
                                             const std::string& baseUrl);

private:
    struct Sequence {
        std::mutex mutex;
        uint64_t made = 0;     // GUI thread
        uint64_t written = 0;  // under mutex
    };

    MoneyJournal m_journal;
    std::shared_ptr<Sequence> m_sequence = std::make_shared<Sequence>();
    std::string m_id;
};
