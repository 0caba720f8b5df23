#pragma once
// Partner orders: a partner announces the document a user is about to print, and a caught job
// whose name and options give the same signature becomes a production job carrying the
// partner's order id. One process-wide store, used by the production server, the job catcher
// and the charge step at the same time, so every member takes the store's lock.
#include <json/json.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/PrintJobInfo.h"

struct ProduceOrder {
    std::string sign;  // also the order's key in the store
    std::string key;   // the signed fields run together
    std::chrono::steady_clock::time_point registered;
    std::string orderid;
    std::string printer_ip;  // "" until known, the printer's address after a print, "-1" after a cancel
};

class ProduceData {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using KeySource = std::function<std::string()>;

    static constexpr std::chrono::milliseconds kMatchWindow{600000};
    static constexpr size_t kMaxOrders = 4096;

    // The store of the program; its signing key is the configuration's produce_sign_key.
    static ProduceData* getInstance();

    explicit ProduceData(KeySource signKey, size_t maxOrders = kMaxOrders,
                         Clock clock = &std::chrono::steady_clock::now);
    virtual ~ProduceData() = default;

    // A "/brevantoa" request: every field present as a non-empty string and correctly signed.
    bool checkSign(const Json::Value& request) const;
    static std::string makeOrderKey(const Json::Value& request);
    // Stores a checked request as a new order, or refreshes the order with its signature (new
    // time and orderid, printer address cleared). False, store unchanged, for a refused request.
    bool registerOrder(const Json::Value& request);

    // The order with this signature, expired or not ("/brevantoa_ip").
    std::optional<ProduceOrder> findOrder(const std::string& sign) const;
    // The order registered for this job within the last ten minutes.
    std::optional<ProduceOrder> matchJob(const _tagPrintJobInfo& job) const;
    // Writes the printer's address (or "-1") into the order; false when it is gone.
    bool setPrinterIp(const std::string& sign, const std::string& printerIp);

    size_t size() const;

    // The print stream's escapes undone: backslashes before "(" or ")" go, other runs of
    // backslashes become one.
    static std::string unescapeName(const std::string& name);
    // The job's order signature; "" for a paper size orders cannot name, or without a key.
    std::string jobSign(const _tagPrintJobInfo& job) const;

private:
    std::string signOf(const std::string& orderKey) const;
    void makeRoom();  // called with the lock held

    KeySource m_signKey;
    size_t m_maxOrders;
    Clock m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, ProduceOrder> m_orders;
};
