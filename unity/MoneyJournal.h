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
        // The journal could not be read: it was set aside (".bad" beside it) and the user must be
        // told that a payment record could not be read.
        bool damaged = false;
    };

    // More entries than this are refused by put(): money never moves unrecorded.
    static constexpr size_t kMaxEntries = 256;

    explicit MoneyJournal(std::string path = defaultPath());
    static std::string defaultPath();
    // A fresh random id.
    static std::string newId();

    // Writes the entry, replacing one with the same id. False when it could not be written (disk,
    // lock, too many entries): the caller must not let the money move then.
    bool put(const Entry& entry);
    // Removes the entry; true when it is gone (also when it was not there).
    bool remove(const std::string& id);
    // The entry with that id, if any.
    std::optional<Entry> get(const std::string& id);
    // The entries of that program and user, oldest first. A record of the older kind
    // (config/unsettled-PROGRAM.json) is taken in as Notice entries and removed.
    Read entriesOf(const std::string& program, const std::string& user);

    // One line for the log: program, user, what, state, order, trade and amount.
    static std::string describe(const Entry& entry);
    // The text of a notice about entries that cannot be resumed.
    static std::string notice(const std::vector<Entry>& entries);
    // The text shown when the journal could not be read.
    static std::string damagedNotice();
    static const char* stateName(State state);
    static std::optional<State> stateFromName(const std::string& name);

private:
    std::string m_path;
};
