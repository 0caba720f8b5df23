// Any bytes as a device-list reply, through the account building of the panel: nothing may crash,
// and after sorting and the defaults each account lists its own devices before the LAN ones,
// with its id map pointing at them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cloud/ShareAccounts.h"
#include "cloud/ShareApi.h"
#include "platform/JsonFields.h"

namespace {

void check(const std::vector<CompanyInfo>& accounts)
{
    for (const CompanyInfo& a : accounts) {
        bool lanSeen = false;
        for (const PrinterInfo& d : a.vecDevices) {
            if (lanSeen && !d.isLan) abort();
            lanSeen = lanSeen || d.isLan;
            if (d.nDisplayState < 1 || d.nDisplayState > 5) abort();
        }
        for (const auto& [id, index] : a.mapDeviceIndex)
            if (index >= a.vecDevices.size() || a.vecDevices[index].nID != id) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const unsigned mode = data[0] % 4;  // 0, 1 (nothing), 2, 3
    Json::Value reply;
    if (!jsonfields::parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), reply)) return 0;
    std::vector<CompanyInfo> accounts = ShareApi::parseAccounts(mode, reply, 77);
    shareaccounts::addPersonalAccount(accounts, mode, 77);
    std::map<std::string, PrinterInfo> found;
    PrinterInfo box;
    box.strCode = "LAN1";
    box.nID = data[0];
    box.nDisplayState = 1;
    box.isLan = true;
    found[box.strCode] = box;
    shareaccounts::addLocalDevices(accounts, found);
    shareaccounts::sortDevices(accounts);
    shareaccounts::selectDefaults(accounts, data[0] % 3, data[0] % 7);
    check(accounts);
    return 0;
}
