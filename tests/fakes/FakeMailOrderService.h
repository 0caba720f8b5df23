#pragma once
// The mail-order endpoints of the service API on a FakeHttpServer: the user's address book
// (stateful: add, modify, remove), the pay accounts with balances, the merchants that deliver to
// an address and each merchant's price configuration. Replies carry more members than one
// client reads, so other clients of the same endpoints can be served too. Bad replies can be
// queued per endpoint; they are served first.
#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FakeHttpServer.h"
#include "ServedPaths.h"

namespace fakes {

struct FakeAddress {
    int id = 0;
    std::string name, mobile, province, city, area, address;
    int isDefault = 0;
};

class FakeMailOrderService {
public:
    static constexpr const char* kAddressList = "/c3/shapping_address/addressList";
    static constexpr const char* kAddAddress = "/c3/shapping_address/addAddress";
    static constexpr const char* kModifyAddress = "/c3/shapping_address/modifyAddress";
    static constexpr const char* kRemoveAddress = "/c3/shapping_address/removeAddress";
    static constexpr const char* kCompanyList = "/c2/company/cloudCompanyList";
    static constexpr const char* kMerchantList = "/c3/print_config/getMerchantList";
    static constexpr const char* kGetConfig = "/c3/print_config/getConfig";

    // Merchants of the sample data.
    static constexpr int kFullMerchant = 101;       // every option, both price groups, reductions
    static constexpr int kNoFreightMerchant = 102;  // no freight settings
    static constexpr int kBeijingMerchant = 103;    // delivers only to 北京市

    // Starts with the sample address book, accounts and merchants.
    explicit FakeMailOrderService(FakeHttpServer& server);
    FakeMailOrderService(const FakeMailOrderService&) = delete;
    FakeMailOrderService& operator=(const FakeMailOrderService&) = delete;

    static std::vector<FakeAddress> sampleAddresses();
    // "data"."company_info" of the account list.
    static Json::Value sampleAccounts();
    // Merchant entries; a "provinces" member limits where one delivers.
    static Json::Value sampleMerchants();
    // The "data" of getConfig for each sample merchant.
    static Json::Value fullConfig();
    static Json::Value noFreightConfig();
    static Json::Value beijingConfig();

    void setAddresses(std::vector<FakeAddress> addresses);
    std::vector<FakeAddress> addresses() const;
    void setAccounts(Json::Value companyInfo);
    // A balance order: its price, from this service's own configuration of its merchant, is taken
    // from the account it names. False (nothing taken) when that balance is short; an order it
    // cannot price takes nothing. The order names no binding type: the merchant's first priced one
    // is charged.
    bool chargeOrder(const Json::Value& body);
    // An account's balance in fen, -1 when there is no such account.
    int64_t balanceOf(int companyId) const;
    void setMerchants(Json::Value merchants);
    void setConfig(int merchantId, Json::Value data);
    // The merchant list becomes count merchants "m0", "m1"... with ids from kFirstCopy on, each
    // configured as the full sample merchant.
    static constexpr int kFirstCopy = 100000;
    void setMerchantCopies(int count);
    // Merchant lists for this province are answered after the delay.
    void setMerchantListDelay(const std::string& province, std::chrono::milliseconds delay);

    // Bad replies served, in order, before the endpoint answers normally again.
    void queueBadReplies(const std::string& path, std::vector<Reply> replies);

private:
    Reply addressList(const RecordedRequest& r);
    Reply addAddress(const RecordedRequest& r);
    Reply modifyAddress(const RecordedRequest& r);
    Reply removeAddress(const RecordedRequest& r);
    Reply companyList(const RecordedRequest& r);
    Reply merchantList(const RecordedRequest& r);
    Reply getConfig(const RecordedRequest& r);
    // A queued bad reply, or a refusal when the token is missing.
    bool takeBadReply(const std::string& path, const RecordedRequest& r, Reply& reply);
    static bool readAddress(const Json::Value& body, FakeAddress& a);
    void keepOneDefault(int id);

    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<Reply>> m_bad;
    std::vector<FakeAddress> m_addresses;
    int m_nextId = 100;
    Json::Value m_accounts;
    Json::Value m_merchants;
    std::map<int, Json::Value> m_configs;
    int m_copies = 0;
    std::map<std::string, std::chrono::milliseconds> m_listDelays;
    ServedPaths m_paths;  // last: its handlers go before what they read
};

}  // namespace fakes
