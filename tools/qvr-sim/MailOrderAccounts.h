#pragma once
// The pay accounts of the mail-order endpoints as a service keeps them: an order is paid by
// the oldest QR trade of its account that was paid and not yet used for an order, or else
// from the account's balance by the order's price (the merchant's page price for the order's
// price id, pages and copies, and the freight after its reduction; the binding type is not in
// the order, so no binding fee). An order the balance cannot pay is refused.
#include <json/json.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeHttpServer.h"

class MailOrderAccounts {
public:
    // Whether a trade number was reported paid by the service that issued it.
    using PaidCheck = std::function<bool(const std::string& tradeNo)>;

    // accounts: "data"."company_info" of the account list, pushed to the list on every change;
    // configs: the "data" of getConfig per merchant id.
    MailOrderAccounts(Json::Value accounts, std::map<int, Json::Value> configs,
                      std::function<void(const Json::Value&)> publish);

    // Wraps a payment-opening path (records its trades) and the order path (pays each order).
    void watchThirdPay(fakes::FakeHttpServer& api, const std::string& path, PaidCheck paid);
    void watchOrders(fakes::FakeHttpServer& api, const std::string& path);

    // The price of an order body in fen; nullopt with a reason when it cannot be priced.
    std::optional<int64_t> price(const Json::Value& body, std::string& why) const;

    Json::Value ledger() const;
    void restoreLedger(const Json::Value& ledger);
    // One line for each order paid since the last call.
    std::vector<std::string> takeLines();

private:
    struct Trade {
        std::string tradeNo;
        int64_t companyId = -1;  // -1: the payment did not name an account
        int64_t amount = 0;
        bool used = false;
        std::string source;  // the path that opened it, whose service tells whether it was paid
    };
    fakes::Reply order(const fakes::RecordedRequest& r, const fakes::FakeHttpServer::Handler& inner);
    Json::Value* account(int64_t companyId);
    Trade* paidTrade(int64_t companyId);

    mutable std::mutex m_mutex;
    Json::Value m_accounts;
    std::map<int, Json::Value> m_configs;
    std::function<void(const Json::Value&)> m_publish;
    std::vector<Trade> m_trades;
    std::map<std::string, PaidCheck> m_paidChecks;  // by the path that opens trades
    std::vector<std::string> m_lines;
};
