/*
 * Assembles the panel's account list after the device list arrives: the personal account, the LAN
 * boxes, the device order and the remembered defaults. Each step edits the vector in place and
 * ends with reindex, so every account's id-to-index map matches its device vector again.
 */
#include "ShareAccounts.h"

#include <set>

namespace shareaccounts {

namespace {

// Stable move of the matching element to the front.
template <class T, class Pred>
void moveToFront(std::vector<T>& items, Pred matches)
{
    std::vector<T> rebuilt;
    rebuilt.reserve(items.size());
    for (T& item : items) {
        // Matches are inserted at the front, so with several matches the last one ends first:
        // [a,B1,c,B2] becomes [B2,B1,a,c].
        if (matches(item))
            rebuilt.insert(rebuilt.begin(), std::move(item));
        else
            rebuilt.push_back(std::move(item));
    }
    items = std::move(rebuilt);
}

}  // namespace

void reindex(CompanyInfo& account)
{
    account.mapDeviceIndex.clear();
    // emplace keeps the first index for a repeated id, so a later device with the same id cannot
    // be found through the map.
    for (size_t i = 0; i < account.vecDevices.size(); ++i) account.mapDeviceIndex.emplace(account.vecDevices[i].nID, i);
}

void addPersonalAccount(std::vector<CompanyInfo>& accounts, unsigned runMode, int agencyId)
{
    if (runMode != 0 && runMode != 2) return;
    CompanyInfo personal;
    personal.strCompanyName = kPersonalName;
    personal.nCompanyId = runMode == 2 ? 0 : agencyId;
    personal.nCompanyType = runMode == 2 ? 2 : 1;
    personal.isPersonal = true;
    std::set<int> seen;
    for (const CompanyInfo& account : accounts)
        for (const PrinterInfo& device : account.vecDevices)
            if (seen.insert(device.nID).second) personal.vecDevices.push_back(device);
    reindex(personal);
    // Mode 0 drops the server accounts, leaving the personal account as the only one.
    if (runMode == 0) accounts.clear();
    accounts.push_back(std::move(personal));
}

void addLocalDevices(std::vector<CompanyInfo>& accounts, const std::map<std::string, PrinterInfo>& found)
{
    for (CompanyInfo& account : accounts) {
        // hadNone is taken before anything is added, so an empty account takes every found box
        // with isLan false, while an account with devices marks them all true.
        const bool hadNone = account.vecDevices.empty();
        std::set<std::string> codes;
        for (const PrinterInfo& device : account.vecDevices) codes.insert(device.strCode);
        for (const auto& [code, box] : found) {
            // Boxes are matched by device code, not by id.
            if (codes.count(code)) continue;
            PrinterInfo device = box;
            device.isLan = !hadNone;
            account.vecDevices.push_back(std::move(device));
        }
        reindex(account);
    }
}

void sortDevices(std::vector<CompanyInfo>& accounts)
{
    // Groups 0 to 2 hold the account's own devices and 3 to 5 the LAN ones. Any other state gives
    // -1, which no pass asks for, so such devices are dropped.
    auto group = [](const PrinterInfo& d) {
        const int state = d.nDisplayState;
        const int base = d.isLan ? 3 : 0;
        if (state == 1) return base;
        if (state == 2) return base + 1;
        if (state >= 3 && state <= 5) return base + 2;
        return -1;
    };
    for (CompanyInfo& account : accounts) {
        std::vector<PrinterInfo> sorted;
        // Six passes over the list keep the original order within each group.
        for (int g = 0; g < 6; ++g)
            for (const PrinterInfo& device : account.vecDevices)
                if (group(device) == g) sorted.push_back(device);
        account.vecDevices = std::move(sorted);
        reindex(account);
    }
}

void selectDefaults(std::vector<CompanyInfo>& accounts, int defaultAccountId, int defaultDeviceId)
{
    if (accounts.empty()) return;
    // An id of 0 or less leaves the account order as it is.
    if (defaultAccountId > 0)
        moveToFront(accounts, [&](const CompanyInfo& a) { return a.nCompanyId == defaultAccountId; });
    if (defaultDeviceId <= 0) return;
    CompanyInfo& first = accounts.front();
    moveToFront(first.vecDevices, [&](const PrinterInfo& d) { return d.nID == defaultDeviceId; });
    // Each entry with the remembered id, not only the moved one, loses its LAN flag.
    for (PrinterInfo& d : first.vecDevices)
        if (d.nID == defaultDeviceId) d.isLan = false;
    reindex(first);
}

}  // namespace shareaccounts
