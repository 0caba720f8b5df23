/*
 * Charges simulated accounts for mail orders by wrapping handlers of a fake HTTP server.
 * watchThirdPay records the trade number of each third-party payment the inner handler accepted.
 * watchOrders puts order in front of the order handler, which prices the order from the merchant's
 * config and pays it with an unused trade whose PaidCheck reports it paid, or else from the
 * company's balance. It charges only after the inner handler accepts the order. m_mutex guards the
 * accounts, trades and report lines, m_publish is given the accounts whenever they change, and
 * ledger and restoreLedger carry accounts and trades across restarts.
 */
#include "MailOrderAccounts.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "Money.h"

namespace {

// Accepts a JSON integer or a string that stoll reads to its very end. So "12" gives 12, while
// "12a", "" or an out-of-range number give fallback; the default makes a missing id -1.
int64_t number(const Json::Value& v, int64_t fallback = -1)
{
    if (v.isIntegral()) return v.asInt64();
    if (!v.isString() || v.asString().empty()) return fallback;
    try {
        size_t used = 0;
        const long long n = std::stoll(v.asString(), &used);
        return used == v.asString().size() ? n : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

// "color_a4_s": the key of a unit price, from the order's size text.
std::string priceKey(const Json::Value& file)
{
    // For size "A3", color 1 and double 0, the key is "color_a3_s". Any size other than a3, 8k and
    // 16k is priced as a4.
    std::string size = file["size"].asString();
    std::transform(size.begin(), size.end(), size.begin(), [](unsigned char c) { return std::tolower(c); });
    if (size != "a3" && size != "8k" && size != "16k") size = "a4";
    return std::string(number(file["color"], 0) ? "color" : "mono") + "_" + size + (number(file["double"], 0) ? "_d" : "_s");
}

const Json::Value* priceGroup(const Json::Value& config, int64_t cloudPriceId)
{
    // price_rule groups are searched before school_vip_price, and the first group with the id
    // wins.
    for (const char* system : {"price_rule", "school_vip_price"})
        for (const Json::Value& group : config[system])
            if (number(group["cloud_price_id"]) == cloudPriceId) return &group;
    return nullptr;
}

// The fixed freight, lowered by the first reduction in ascending order that the print reaches
// and that does not exceed it.
int64_t freight(const Json::Value& f, int64_t print)
{
    int64_t fixed = number(f["fixed_freight_amount"], 0);
    std::vector<std::pair<int64_t, int64_t>> reductions;
    for (const Json::Value& d : f["freight_discount"])
        reductions.emplace_back(number(d["order_amount"], 0), number(d["discount_amount"], 0));
    // Example: a fixed freight of 800 with reductions {10000: 800, 5000: 300} and a print of 12000
    // sorts to (5000, 300) first. That reduction applies and gives 500, so the larger one is never
    // reached.
    std::sort(reductions.begin(), reductions.end());
    for (const auto& [order, reduction] : reductions)
        if (order <= print && reduction <= fixed) return fixed - reduction;
    return fixed;
}

int replyCode(const fakes::Reply& reply)
{
    Json::Value v;
    // Returns -1 for anything but an HTTP 200 JSON object with an integer code.
    if (reply.status != 200 || !Json::Reader().parse(reply.body, v) || !v.isObject() || !v["code"].isInt()) return -1;
    return v["code"].asInt();
}

}  // namespace

MailOrderAccounts::MailOrderAccounts(Json::Value accounts, std::map<int, Json::Value> configs,
                                     std::function<void(const Json::Value&)> publish)
    : m_accounts(std::move(accounts)), m_configs(std::move(configs)), m_publish(std::move(publish))
{
    m_publish(m_accounts);
}

void MailOrderAccounts::watchThirdPay(fakes::FakeHttpServer& api, const std::string& path, PaidCheck paid)
{
    {
        std::lock_guard lock(m_mutex);
        m_paidChecks[path] = std::move(paid);
    }
    // The handler already registered for path is captured before being replaced, so the wrapper
    // still answers with it. A trade is recorded only when that handler answered code 0 with a
    // string out_trade_no, with company -1 when company_id is absent and amount 0 when amount is.
    api.handle(path, [this, path, inner = api.handler(path)](const fakes::RecordedRequest& r) {
        fakes::Reply reply = inner(r);
        Json::Value v;
        if (replyCode(reply) == 0 && Json::Reader().parse(reply.body, v) && v["data"]["out_trade_no"].isString()) {
            std::lock_guard lock(m_mutex);
            m_trades.push_back({v["data"]["out_trade_no"].asString(), number(Json::Value(r.param("company_id"))),
                                number(Json::Value(r.param("amount")), 0), false, path});
        }
        return reply;
    });
}

void MailOrderAccounts::watchOrders(fakes::FakeHttpServer& api, const std::string& path)
{
    api.handle(path, [this, inner = api.handler(path)](const fakes::RecordedRequest& r) { return order(r, inner); });
}

std::optional<int64_t> MailOrderAccounts::price(const Json::Value& body, std::string& why) const
{
    const auto config = m_configs.find(static_cast<int>(number(body["merchant_id"])));
    if (config == m_configs.end()) {
        why = "商家不存在";
        return std::nullopt;
    }
    if (!config->second["freight_price"].isObject()) {
        why = "商家未设置运费";
        return std::nullopt;
    }
    const Json::Value* group = priceGroup(config->second, number(body["cloudPriceId"]));
    if (!group) {
        why = "价格不存在";
        return std::nullopt;
    }
    int64_t print = 0;
    for (const Json::Value& file : body["print_file"]) {
        const int64_t pages = number(file["one_page"]), copies = number(file["share"]);
        if (pages <= 0 || copies <= 0) {
            why = "订单参数错误";
            return std::nullopt;
        }
        // Price entries missing from the group cost 0. For example, 50 per page, 3 pages and 2
        // copies add 300.
        print += number((*group)[priceKey(file)], 0) * pages * copies;
    }
    return print + freight(config->second["freight_price"], print);
}

Json::Value* MailOrderAccounts::account(int64_t companyId)
{
    for (Json::Value& a : m_accounts)
        if (number(a["company_id"]) == companyId) return &a;
    return nullptr;
}

MailOrderAccounts::Trade* MailOrderAccounts::paidTrade(int64_t companyId)
{
    for (Trade& t : m_trades) {
        // A trade recorded without a company (-1) can pay for any company's order. Its PaidCheck
        // is called while m_mutex is held.
        if (t.used || (t.companyId >= 0 && t.companyId != companyId)) continue;
        const auto check = m_paidChecks.find(t.source);
        if (check != m_paidChecks.end() && check->second(t.tradeNo)) return &t;
    }
    return nullptr;
}

fakes::Reply MailOrderAccounts::order(const fakes::RecordedRequest& r, const fakes::FakeHttpServer::Handler& inner)
{
    const Json::Value body = r.json();
    // Requests without a token or without a print_file array are passed on unpriced and uncharged.
    if (r.param("token").empty() || !body.isObject() || !body["print_file"].isArray()) return inner(r);
    std::lock_guard lock(m_mutex);
    const int64_t companyId = number(body["company_id"], 0);
    Json::Value* payer = account(companyId);
    if (!payer) return fakes::Reply::refused(1, "账户不存在");
    std::string why;
    const auto total = price(body, why);
    if (!total) return fakes::Reply::refused(1, why);
    Trade* trade = paidTrade(companyId);
    const int64_t balance = number((*payer)["amount"], 0);
    // A paid trade covers the order whatever its amount; only the balance is checked against the
    // total. A refusal here never reaches the inner handler.
    if (!trade && balance < *total) return fakes::Reply::refused(1, "余额不足");

    fakes::Reply reply = inner(r);
    // When the inner handler refuses, nothing is charged and the trade stays unused.
    if (replyCode(reply) != 0) return reply;
    const std::string who = (*payer)["company_name"].asString();
    if (trade) {
        trade->used = true;
        m_lines.push_back("order  paid by trade " + trade->tradeNo + " (" + money::formatFen(trade->amount) +
                          (trade->amount == *total ? "" : ", the order costs " + money::formatFen(*total)) + ") for " + who);
    } else {
        (*payer)["amount"] = static_cast<Json::Int64>(balance - *total);
        m_publish(m_accounts);
        m_lines.push_back("order  " + money::formatFen(*total) + " zu from the balance of " + who + " (left " +
                          money::formatFen(balance - *total) + " zu)");
    }
    return reply;
}

Json::Value MailOrderAccounts::ledger() const
{
    std::lock_guard lock(m_mutex);
    Json::Value v;
    v["accounts"] = m_accounts;
    v["trades"] = Json::Value(Json::arrayValue);
    for (const Trade& t : m_trades) {
        Json::Value e;
        e["trade"] = t.tradeNo;
        e["company_id"] = static_cast<Json::Int64>(t.companyId);
        e["amount"] = static_cast<Json::Int64>(t.amount);
        e["used"] = t.used;
        e["source"] = t.source;
        v["trades"].append(e);
    }
    return v;
}

void MailOrderAccounts::restoreLedger(const Json::Value& v)
{
    if (!v["accounts"].isArray()) throw std::runtime_error("no accounts");
    // Accounts are checked and trades read before anything is replaced, so the no-accounts error
    // leaves the current state as it was.
    std::vector<Trade> trades;
    for (const Json::Value& e : v["trades"])
        trades.push_back({e["trade"].asString(), e["company_id"].asInt64(), e["amount"].asInt64(), e["used"].asBool(),
                          e["source"].asString()});
    std::lock_guard lock(m_mutex);
    m_accounts = v["accounts"];
    m_trades = std::move(trades);
    m_publish(m_accounts);
}

std::vector<std::string> MailOrderAccounts::takeLines()
{
    std::lock_guard lock(m_mutex);
    // Hands over the report lines gathered since the last call and empties the list.
    return std::exchange(m_lines, {});
}
