#pragma once
// The money journal: every payment or order whose outcome is not settled yet, written down before
// the request leaves or the QR code shows, so a crash, a kill or a power cut leaves it as it stood.
// One file per user (<data folder>/config/money-journal.json, 0600), shared by every program of that
// user: each change is a read-modify-write under a file lock, written to a temporary file, fsynced
// and renamed over the journal. An entry leaves only when the service settled the matter and the user
// saw what they must see; the next start after that user's login resumes what is left.
#include <json/json.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

class MoneyJournal {
public:
    enum class State {
        InFlight,          // a paying request is on its way; no answer yet
        Unknown,           // its answer settled nothing: it may have gone through
        QrShown,           // a QR code is (or was) on screen; the trade is not known to be paid
        PaidNotConfirmed,  // the trade is paid; the print is not confirmed yet
        PaidNoOrder,       // the trade is paid; the order is not made yet
        Notice,            // only to be told: nothing is left to resume
        Sending,           // charged, and the raw send has begun: the printer may have the job already
    };

    // Why a change or a read did not happen; the caller's words come from faultWords().
    enum class Fault {
        None,
        Busy,        // another process held the lock past the bounded wait
        LockFailed,  // the lock file cannot be opened (read-only folder, a link in its place)
        Full,        // this user already has the most entries the journal keeps, or the file is full
        WriteFailed, // the disk refused the write (full, read-only)
        Refused,     // the entry itself cannot be kept (no id, no program, a text too long or not UTF-8)
        Unreadable,  // the journal cannot be read and cannot be set aside either: it is left as it is
    };

    // What put() and remove() did; true when the journal now says what was asked.
    struct Written {
        Fault fault = Fault::None;
        operator bool() const { return fault == Fault::None; }  // NOLINT: reads as the old bool
    };

    // The programs that keep entries; each resumes only its own.
    static constexpr const char* kVrkMonitor = "VrkMonitor";
    static constexpr const char* kCloudprint = "VrkMonitor cloudprint";
    static constexpr const char* kQvrdriver = "qvrdriver_qt";

    struct Entry {
        std::string id;        // key in the journal (newId()); put() replaces the entry with this id
        std::string program;   // one of the names above
        std::string user;      // the service's user id
        State state = State::InFlight;
        std::string what;      // what the request does, for the log and the notice
        std::string order;     // order number, when there is one
        std::string trade;     // trade number of a QR payment, when there is one
        int64_t amountFen = -1;  // -1: not known
        Json::Value resume;    // what the program needs to resume the matter; its own format
        int64_t when = 0;      // seconds since the epoch; put() fills it when 0
    };

    struct Read {
        std::vector<Entry> entries;
        // The user must be told what damagedText() says: a journal could not be read and was set
        // aside (".bad" beside it; fault Unreadable: it could not be, and is left as it is), or
        // entries of this program could not be resumed.
        bool damaged = false;
        // A journal was set aside since this program last read.
        bool setAside = false;
        // What could still be read of a set-aside journal, and entries of this user in a form the
        // writer never writes (a user id that is not text): told, never resumed, and no longer in
        // the journal. Money recorded as paid comes first; `unreadableMore` more went to the log.
        std::vector<Entry> unreadable;
        size_t unreadableMore = 0;
        // Busy or LockFailed: nothing was read, nothing was changed; entries is empty.
        Fault fault = Fault::None;

        // The words for the user when damaged: what happened and every entry that could be read
        // (program, time, order, trade, amount), the first kNoticeEntries of them and a count.
        // Exactly damagedNotice() when nothing could be read.
        std::string damagedText() const;
    };

    // More entries of one service user than this are refused by put(): money never moves
    // unrecorded. The file as a whole keeps four times as many, and the reader no more.
    static constexpr size_t kMaxEntries = 256;
    // A notice lists this many entries; the rest go to the log.
    static constexpr size_t kNoticeEntries = 5;
    // Set-aside journals kept beside it; a newer one drops the oldest.
    static constexpr size_t kMaxSetAside = 16;

    // How long a change or a read waits for another process's lock before it gives up with Busy.
    static constexpr int kLockWaitMs = 3000;

    explicit MoneyJournal(std::string path = defaultPath(), int lockWaitMs = kLockWaitMs);
    static std::string defaultPath();
    // A fresh random id.
    static std::string newId();

    // Writes the entry, replacing one with the same id. False when it could not be written (disk,
    // lock, too many entries): the caller must not let the money move then.
    Written put(const Entry& entry);
    // Moves the entry to another state, nothing else of it changed; Refused when there is no
    // entry with that id.
    Written moveTo(const std::string& id, State state);
    // Removes the entry; true when it is gone (also when it was not there).
    Written remove(const std::string& id);
    // The entry with that id, if any.
    std::optional<Entry> get(const std::string& id);
    // The id of every entry, whatever its program and user; nullopt when the journal could not be
    // read (its lock held elsewhere, or damaged and not set aside).
    std::optional<std::set<std::string>> ids();
    // Whether an entry of that program stands in the journal, whatever its user; a journal that
    // cannot be read may hold one (true).
    bool holdsAny(const std::string& program);
    // The entries of that program and user, oldest first. A record of the older kind
    // (config/unsettled-PROGRAM.json) is taken in as Notice entries and removed.
    Read entriesOf(const std::string& program, const std::string& user);

    // One line for the log: program, user, what, state, order, trade and amount.
    static std::string describe(const Entry& entry);
    // The text of a notice about entries that cannot be resumed: the first kNoticeEntries, each
    // field isolated, then how many more (those go to the log).
    static std::string notice(const std::vector<Entry>& entries);
    // The text shown when the journal could not be read.
    static std::string damagedNotice();
    // An entry's time as the notices show it (local "YYYY-MM-DD HH:MM"); "" when not known.
    static std::string whenText(int64_t when);
    // Words for the user when a payment is refused because the journal could not record it.
    static std::string faultWords(Fault fault);
    static const char* faultName(Fault fault);
    static const char* stateName(State state);
    static std::optional<State> stateFromName(const std::string& name);

private:
    std::string m_path;
    int m_lockWaitMs;
};
