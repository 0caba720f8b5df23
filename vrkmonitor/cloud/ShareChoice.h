#pragma once
// The self-service panel's choice: the pay accounts with their devices for the run mode (the
// service's lists, the personal account, the boxes found on the LAN, the remembered ones first),
// the chosen account, device and pay method, and the price of that choice. Blocking calls run
// through the panel's async; a price for an older choice is dropped.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AsyncResult.h"
#include "ShareApi.h"
#include "ShareView.h"
#include "core/CompanyInfo.h"
#include "core/PrintJobInfo.h"
#include "core/UserInfo.h"

class ShareChoice {
public:
    enum class PriceState { None, Loading, Known, Failed, NotNeeded };

    struct Sources {
        unsigned runMode = 2;
        int agencyId = -1;  // the setting agency_id; -1 when not set
        // Blocking: the boxes found on the LAN, completed by the service.
        std::function<std::map<std::string, PrinterInfo>(const std::string& token, bool firstRefresh)> lanDevices;
        // The account and device remembered from the last print (0: none).
        std::function<std::pair<int, int>()> loadDefaults;
    };

    // note is the panel's line under the price: a failed list or price says why there.
    ShareChoice(Sources sources, ShareApi api, AsyncRunner async, UserInfo user, PrintJobPtr job, ShareView& view,
                std::string& note);

    // Loads the lists again; refreshed(first) once they are in.
    void refresh(bool first);
    void onRefreshed(std::function<void(bool first)> refreshed) { m_refreshed = std::move(refreshed); }
    // A price (and with it the job's order number) came for the choice.
    void onPriced(std::function<void()> priced) { m_priced = std::move(priced); }
    void selectAccount(int index);
    void selectDevice(int row);
    void setPayType(int payType);  // 2 and 3 only for the personal account
    // Reopened from an entry: only the account and device it names, paid as it was.
    void resumeWith(CompanyInfo account, const PrinterInfo& device, int payType);

    const std::vector<CompanyInfo>& accounts() const { return m_accounts; }
    int accountIndex() const { return m_accountIndex; }
    int deviceIndex() const { return m_deviceIndex; }
    const CompanyInfo* account() const;
    const PrinterInfo* device() const;
    int payType() const { return m_payType; }
    bool qrPayVisible() const;
    bool refreshing() const { return m_refreshing; }
    PriceState priceState() const { return m_priceState; }
    const Budget& price() const { return m_price; }

private:
    struct Loaded {
        bool requested = false;
        ApiResult<std::vector<CompanyInfo>> accounts;
        std::map<std::string, PrinterInfo> lan;
    };

    bool idMissing() const;
    void applyRefresh(Loaded loaded, bool first);
    void requestPrice();
    void applyPrice(uint64_t generation, ApiResult<Budget> result);

    Sources m_sources;
    ShareApi m_api;
    AsyncRunner m_async;
    UserInfo m_user;
    PrintJobPtr m_job;
    ShareView& m_view;
    std::string& m_note;
    std::function<void(bool)> m_refreshed;
    std::function<void()> m_priced;

    std::vector<CompanyInfo> m_serverAccounts;  // the last list the service gave
    std::vector<CompanyInfo> m_accounts;
    int m_accountIndex = 0;
    int m_deviceIndex = 0;
    int m_payType = 1;
    bool m_refreshing = false;
    PriceState m_priceState = PriceState::None;
    Budget m_price;
    uint64_t m_priceGeneration = 0;
};
