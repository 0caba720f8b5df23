#pragma once
// Money left in doubt when a program ended: a payment or order whose outcome no answer settled.
// The record is a small private file in the data folder; the next start of the same program for the
// same user shows it once and clears it, so the user is told to check on the phone.
#include <cstdint>
#include <string>
#include <vector>

class UnsettledPayments {
public:
    struct Entry {
        std::string user;    // the service's user id
        std::string order;   // order number, when one was made
        std::string trade;   // trade number of a QR payment, when one was paid
        int64_t amountFen = -1;  // -1: not known
        std::string what;    // what was in doubt, for the log and the notice
        int64_t when = 0;    // seconds since the epoch
    };

    explicit UnsettledPayments(std::string path);
    // <data folder>/config/unsettled-<program>.json
    static std::string pathFor(const std::string& program);

    // Adds the entry (file 0600, replaced atomically); false when it could not be written.
    bool add(const Entry& entry);
    // The user's entries, removed from the file; others' stay. A damaged file gives nothing and is
    // kept aside for a look, never read again.
    std::vector<Entry> take(const std::string& user);
    // One line for the log: the user, order, trade and amount.
    static std::string describe(const Entry& entry);
    // The text shown at the next start.
    static std::string notice(const std::vector<Entry>& entries);

private:
    std::vector<Entry> load() const;
    bool save(const std::vector<Entry>& entries) const;

    std::string m_path;
};
