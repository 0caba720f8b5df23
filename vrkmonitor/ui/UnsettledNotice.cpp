/*
 * Takes a user's unsettled payment entries from the record, logs each one, and shows their
 * combined notice in a modal warning box.
 */
#include "UnsettledNotice.h"

#include "MessageBox.h"
#include "log.h"

std::string UnsettledNotice::showFor(const std::string& userId, const std::string& recordPath)
{
    // An empty user ID returns "" before the record is read.
    if (userId.empty()) return {};
    const auto entries = UnsettledPayments(recordPath).take(userId);
    if (entries.empty()) return {};
    for (const auto& e : entries)
        LOG_INFO("Telling the user of a payment left in doubt at the last end: %s", UnsettledPayments::describe(e).c_str());
    const std::string text = UnsettledPayments::notice(entries);
    execMessageBox(nullptr, "提示", text, MsgButtons::Ok, MsgIcon::Warning);
    return text;
}
