#pragma once
// How the panel's pay accounts are put together after the service's device list arrived: the
// personal account, the print boxes found on the LAN, the order of the devices and the account
// and device remembered from the last print. Plain functions on the list, no I/O.
#include <map>
#include <string>
#include <vector>

#include "core/CompanyInfo.h"

namespace shareaccounts {

inline const std::u16string kPersonalName = u"个人账户";

// Modes 0 and 2: the personal account holding every device of every account once. Mode 2 adds it
// last (id 0); in mode 0 it becomes the only account (id agencyId). Other modes: unchanged.
void addPersonalAccount(std::vector<CompanyInfo>& accounts, unsigned runMode, int agencyId);

// Gives every account each found box whose device code it does not hold yet. An account that had
// no device at all takes them as its own (LAN flag cleared), the others keep the flag.
void addLocalDevices(std::vector<CompanyInfo>& accounts, const std::map<std::string, PrinterInfo>& found);

// Per account: the account's own devices before LAN ones, each idle, then busy, then the rest
// (states 3 to 5); order kept within a group; devices in no known state dropped.
void sortDevices(std::vector<CompanyInfo>& accounts);

// Moves the remembered account (id; 0 or less: none) to the front, and in that first account the
// remembered device (its LAN flag cleared).
void selectDefaults(std::vector<CompanyInfo>& accounts, int defaultAccountId, int defaultDeviceId);

// Rebuilds the account's device id -> index map after its list changed.
void reindex(CompanyInfo& account);

}  // namespace shareaccounts
