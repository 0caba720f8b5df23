#pragma once
// The merchants that deliver to one address, each with its price configuration. The requests
// block the calling thread: run them off the GUI thread.
#include <json/json.h>

#include <chrono>
#include <string>
#include <vector>

#include "CServicer.h"
#include "RequestBudget.h"
#include "core/AddressInfo.h"

class CServicerManager {
public:
    static constexpr int kTimeoutMs = 5000;
    // One list asks for at most this many configurations, all within the load's deadline; a
    // merchant left unasked is listed without a configuration.
    static constexpr size_t kMaxMerchants = 100;
    static constexpr std::chrono::milliseconds kLoadDeadline{30000};

    // The service at baseUrl; the configured https_server when empty.
    explicit CServicerManager(std::string baseUrl = "");
    virtual ~CServicerManager() = default;

    void setQuery(const std::string& token, std::string userId, const AddressInfo* address);
    void setLoadLimits(RequestBudget::Limits limits) { m_limits = std::move(limits); }

    // Replaces the merchants with those of the query address, each with its configuration. True
    // when the service answered with code 0 (also with no merchant); false keeps the former list.
    bool getMerchantList();
    // Fills one merchant's options, bindings, prices and freight. True when at least one price
    // group and the freight settings were read.
    bool getConfig(CServicer& servicer) const;

    const std::vector<CServicer>& servicers() const { return m_servicers; }

    // The reading of a reply's parts, whatever their shapes: a merchant of the list, and the
    // "data" of its configuration (the result of getConfig once the reply passed its checks).
    static CServicer readMerchant(const Json::Value& entry);
    static bool readConfig(const Json::Value& data, CServicer& servicer);

private:
    bool getConfig(CServicer& servicer, int timeoutMs) const;

    std::string m_baseUrl;
    RequestBudget::Limits m_limits{kMaxMerchants, kLoadDeadline, kTimeoutMs, {}};
    AddressInfo m_address;
    std::string m_token;
    std::string m_userId;
    std::vector<CServicer> m_servicers;
};

// "color"/"mono" + "_a4"/"_a3"/"_8k"/"_16k" (paper codes 1 to 4, any other is A4) + "_d"/"_s".
std::string makePriceKey(bool colour, int paperSize, bool duplex);
